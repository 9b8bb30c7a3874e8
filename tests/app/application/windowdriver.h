#pragma once

// Driving the real main window from a test in the program's own process, as a user would:
// items found by objectName among the visible ones, clicks at their centres after scrolling
// them into view, pictures taken once the window has drawn its latest state.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace WindowDriver {

// The program's window among the top-level ones.
inline QQuickWindow *mainWindow()
{
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        if (auto *q = qobject_cast<QQuickWindow *>(w); q && q->objectName() == QLatin1String("mainWindow"))
            return q;
    }
    return nullptr;
}

// An object the start-up published to the window's engine under that name.
inline QObject *published(QQuickWindow *window, const char *name)
{
    return qmlEngine(window)->rootContext()->contextProperty(QLatin1String(name)).value<QObject *>();
}

// The first visible item of that objectName, depth first.
inline QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name && from->isVisible())
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// A control in a scrolling column is scrolled into view first.
inline void reveal(QQuickItem *target)
{
    for (QQuickItem *p = target->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable"))
            continue;
        auto *content = qvariant_cast<QQuickItem *>(p->property("contentItem"));
        if (!content)
            return;
        const QRectF r = target->mapRectToItem(content, QRectF(0, 0, target->width(), target->height()));
        const qreal y = p->property("contentY").toReal();
        if (r.top() < y)
            p->setProperty("contentY", r.top());
        else if (r.bottom() > y + p->height())
            p->setProperty("contentY", r.bottom() - p->height());
        return;
    }
}

// A left click at the item's centre, once it is in view.
inline void click(QQuickWindow *window, QQuickItem *target)
{
    QVERIFY(target);
    reveal(target);
    const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
}

// The window drawn at least twice more after a change, so the picture shows the latest state;
// a null image when it did not draw within the time.
inline QImage drawnWindow(QQuickWindow *window, int timeoutMs)
{
    int swapped = 0;
    const auto counter = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&swapped] { ++swapped; });
    window->update();
    const bool drawn = QTest::qWaitFor([&] { return window->update(), swapped >= 2; }, timeoutMs);
    QObject::disconnect(counter);
    return drawn ? window->grabWindow() : QImage();
}

// Saves a drawn picture of the window as `name` in `folder` (made when missing).
inline void savePicture(QQuickWindow *window, const QString &folder, const QString &name, int timeoutMs)
{
    const QImage image = drawnWindow(window, timeoutMs);
    QVERIFY(!image.isNull());
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(name);
    QVERIFY2(image.save(path), qPrintable(path));
    qInfo("picture: %s", qPrintable(path));
}

// True once the button's face has the theme's lightness and keeps its colour across a drawn
// frame: no fade is still running when a picture is taken.
inline bool faceSettled(QQuickWindow *window, QQuickItem *button, int theme)
{
    QQuickItem *face = button ? button->property("background").value<QQuickItem *>() : nullptr;
    if (!face)
        return false;
    for (int frame = 0; frame < 600; ++frame) {
        const QColor before = face->property("color").value<QColor>();
        window->requestUpdate();
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        if (!swapped.wait(5000))
            return false;
        const QColor after = face->property("color").value<QColor>();
        if (after == before && (after.lightnessF() > 0.5) == (theme == 1))
            return true;
    }
    return false;
}

} // namespace WindowDriver
