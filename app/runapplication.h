#pragma once

#include <QUrl>

#include <functional>

// The whole run of the program: builds and wires the back end, switches the language,
// publishes the back end to QML, loads the main window from mainUrl, runs the event loop and
// tears everything down in reverse order. Returns the event loop's result, -1 when the main
// window cannot be created. startupCheck, when given, runs once from the event loop after the window
// exists in place of the application-update check at start-up; nothing is scheduled when
// loading failed.
int runApplication(int argc, char **argv, const QUrl &mainUrl, const std::function<void()> &startupCheck = {});

// Where the module puts the main window.
QUrl mainWindowUrl();
