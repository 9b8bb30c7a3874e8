.pragma library
.import "qrc:/qt/qml/brivet/qml/palette.js" as Table

// The main window's palette per theme (0 dark grey, 1 light, 2 extra dark), read from the
// program's own table, so component tests run under the colours the controls meet there.
function colour(theme, name) {
    var t = Table.theme(theme)
    if (t.window.hasOwnProperty(name))
        return t.window[name]
    return Table.fixed[name]
}
