import QtQuick
import QtQuick.Dialogs
import brivet

// A trace file dialog. On Linux it is always the toolkit's own dialog; on Windows in
// English the native dialog is shown in English by switching the process languages
// while it is open.
TypedFileDialog {
    id: dataDialog

    // The import and the export dialog never stand open together.
    required property bool otherDialogOpen
    required property bool english

    options: Qt.platform.os === "windows" ? 0 : FileDialog.DontUseNativeDialog

    function openForDisplay() {
        if (visible || otherDialogOpen)
            return
        const useEnglish = Qt.platform.os === "windows" && english
                         && typeof ExportDialogLanguage !== "undefined"
        if (useEnglish)
            ExportDialogLanguage.useEnglish()
        open()
        if (useEnglish && !visible)
            ExportDialogLanguage.restore()
    }

    onVisibleChanged: {
        if (!visible && Qt.platform.os === "windows" && typeof ExportDialogLanguage !== "undefined")
            ExportDialogLanguage.restore()
    }
}
