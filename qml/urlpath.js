.pragma library

// A chosen folder's URL as a local path: the file-URL prefix removed (three slashes on
// Windows, where the drive letter follows, two elsewhere, where the path keeps its
// leading slash), then percent escapes decoded.
function urlToPath(url, windows) {
    var text = url === undefined || url === null ? "" : url.toString()
    var stripped = windows ? text.replace(/^file:\/\/\//, "") : text.replace(/^file:\/\//, "")
    try {
        return decodeURIComponent(stripped)
    } catch (e) {
        // A stray "%" that starts no escape: keep the text as it is.
        return stripped
    }
}
