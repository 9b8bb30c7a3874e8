#include "shell/dialogpath.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

// A scheme has at least two letters, so that "C:/logs" stays a Windows path.
bool hasScheme(const QString &text)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(text).hasMatch();
}


// The text of an answer as the user or the dialog gave it. A URL without a scheme is a path the
// dialog wrapped unchanged, so its text is the path; a "file:" URL gives its local file.
struct Text
{
    QString text;
    bool isUrl = false;
};

Text textOf(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QUrl) {
        const QUrl url = value.toUrl();
        if (url.scheme().size() > 1)
            return {url.toString(), true};
        // The dialog made this URL of a typed name: a '#' or '?' in the name split it.
        QString text = url.scheme().isEmpty() ? QString() : url.scheme() + QLatin1Char(':');
        text += url.path(QUrl::FullyDecoded);
        if (url.hasQuery())
            text += QLatin1Char('?') + url.query(QUrl::FullyDecoded);
        if (url.hasFragment())
            text += QLatin1Char('#') + url.fragment(QUrl::FullyDecoded);
        return {text, false};
    }
    const QString text = value.toString().trimmed();
    return {text, hasScheme(text)};
}

} // namespace

DialogPath::DialogPath(QObject *parent)
    : QObject(parent)
{
}

DialogPath::Result DialogPath::resolve(const QVariant &answer, const QVariant &folder)
{
    const Text given = textOf(answer);
    if (given.text.isEmpty())
        return {QString(), tr("未选择文件")};
    QString path;
    if (given.isUrl) {
        const QUrl url(given.text);
        // A host names another machine's share; only Windows opens those as files.
        bool remoteHost = !url.host().isEmpty() && url.host() != QLatin1String("localhost");
#ifdef Q_OS_WIN
        remoteHost = false;
#endif
        if (!url.isLocalFile() || url.toLocalFile().isEmpty() || remoteHost)
            return {QString(), tr("不是本地文件：%1").arg(given.text)};
        path = url.toLocalFile();
    } else {
        path = given.text;
        // Without the folder at hand the same answer still tells itself: no path the user
        // picks holds "//", so what follows the last one is the typed absolute path.
        const qsizetype typed = path.lastIndexOf(QStringLiteral("//"));
        if (typed > 0)
            path = path.mid(typed + 1);
    }
    const Result base = folder.isValid() && !textOf(folder).text.isEmpty() ? resolve(folder) : Result();
    // Qt's own dialog answers a typed name as "<folder>/<name>", so a typed absolute path
    // arrives as "<folder>//<path>": the path after the folder is the one the user meant.
    if (base.ok() && !given.isUrl) {
        const QString prefix = base.path.endsWith(QLatin1Char('/')) ? base.path : base.path + QLatin1Char('/');
        if (path.startsWith(prefix) && QDir::isAbsolutePath(path.mid(prefix.size())))
            path = path.mid(prefix.size());
    }
    if (QDir::isRelativePath(path)) {
        if (!base.ok())
            return {QString(), tr("无法确定文件所在的文件夹：%1").arg(given.text)};
        path = QDir(base.path).filePath(path);
    }
    return {QDir::cleanPath(QDir::fromNativeSeparators(path)), QString()};
}

QString DialogPath::localPath(const QVariant &answer, const QVariant &folder, const QString &defaultSuffix) const
{
    QString path = resolve(answer, folder).path;
    if (!path.isEmpty() && !defaultSuffix.isEmpty() && QFileInfo(path).suffix().isEmpty()
        && !QFileInfo(path).isDir())
        path += QLatin1Char('.') + defaultSuffix;
    return path;
}

QString DialogPath::refusal(const QVariant &answer, const QVariant &folder) const
{
    return resolve(answer, folder).refusal;
}

bool DialogPath::exists(const QString &path) const
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

bool DialogPath::isFolder(const QString &path) const
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString DialogPath::folderOf(const QString &path) const
{
    return QFileInfo(path).absolutePath();
}

QString DialogPath::fileNameOf(const QString &path) const
{
    return QFileInfo(path).fileName();
}

QUrl DialogPath::urlOf(const QString &path) const
{
    return QUrl::fromLocalFile(path);
}
