#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

// Turns what a file dialog answers into the local file the user meant. A dialog may hand over a
// "file:" URL (a file picked in the list), an absolute path without a scheme (typed into the
// name field) or a bare name that belongs to the folder the dialog shows; any other URL names
// nothing on this machine and is refused with a message that quotes it.
class DialogPath : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        QString path;    // absolute, cleaned, with native-independent '/' separators
        QString refusal; // set instead of path when the answer names no local file

        bool ok() const { return !path.isEmpty(); }
    };

    // answer and folder: a QUrl or a string holding a URL or a path.
    static Result resolve(const QVariant &answer, const QVariant &folder = QVariant());

    explicit DialogPath(QObject *parent = nullptr);

    // For the dialogs: the local path of a typed or picked answer, empty when it names none;
    // a name without a suffix gets defaultSuffix.
    Q_INVOKABLE QString localPath(const QVariant &answer, const QVariant &folder = QVariant(),
                                  const QString &defaultSuffix = QString()) const;
    Q_INVOKABLE QString refusal(const QVariant &answer, const QVariant &folder = QVariant()) const;
    Q_INVOKABLE bool exists(const QString &path) const;
    Q_INVOKABLE bool isFolder(const QString &path) const;
    Q_INVOKABLE QString folderOf(const QString &path) const;
    Q_INVOKABLE QString fileNameOf(const QString &path) const;
    Q_INVOKABLE QUrl urlOf(const QString &path) const;
};
