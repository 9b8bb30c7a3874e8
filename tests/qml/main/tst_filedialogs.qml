import QtQuick
import QtQuick.Dialogs
import QtTest
import brivet

// The import and export dialogs: one at a time, the grouped and live routing, the format
// suffix by filter, start texts and refusals, and no process-language switch on Linux.
TestCase {
    id: testCase
    name: "FileDialogs"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    property var win: null
    property var importDialog: null
    property var exportDialog: null

    function init() {
        Harness.resetAll()
        Harness.resetSettings()
        win = createTemporaryObject(mainComponent, testCase)
        verify(win !== null)
        tryVerify(function () { return win.visible && win.contentItem.width > 0 })
        importDialog = findChild(win, "importDialog")
        exportDialog = findChild(win, "exportDialog")
        verify(importDialog !== null && exportDialog !== null)
    }

    function cleanup() {
        if (importDialog)
            importDialog.close()
        if (exportDialog)
            exportDialog.close()
        win = null
    }

    function item(name) {
        const found = findChild(win.contentItem, name) || findChild(win, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function titleBar() {
        return item("mainTitleBar")
    }

    // ---- One dialog at a time ----

    function test_guardWhileExportIsOpen() {
        titleBar().exportClicked()
        tryVerify(function () { return exportDialog.visible })
        titleBar().importClicked()
        compare(importDialog.visible, false)
        importDialog.openForDisplay()
        compare(importDialog.visible, false)
        exportDialog.openForDisplay()
        verify(exportDialog.visible)
    }

    function test_guardWhileImportIsOpen() {
        titleBar().importClicked()
        tryVerify(function () { return importDialog.visible })
        win.openTraceExport(true)
        compare(exportDialog.visible, false)
        compare(exportDialog.aggregateOnly, false, "a refused request changes nothing")
        exportDialog.openForDisplay()
        compare(exportDialog.visible, false)
        titleBar().exportClicked()
        compare(exportDialog.visible, false)
    }

    function test_dialogTexts() {
        compare(importDialog.title, "导入数据")
        compare(importDialog.acceptLabel, "打开")
        compare(importDialog.rejectLabel, "取消")
        compare(importDialog.fileMode, FileDialog.OpenFile)
        compare(importDialog.nameFilters, ["CAN 数据文件 (*.brvt *.csv *.asc *.blf *.trc)", "所有文件 (*)"])
        compare(exportDialog.acceptLabel, "保存")
        compare(exportDialog.fileMode, FileDialog.SaveFile)
        compare(exportDialog.nameFilters, ["CSV 文档 (*.csv)", "ASC 记录 (*.asc)", "BLF 记录 (*.blf)",
                                           "TRC 记录 (*.trc)", "BRIVET 记录 (*.brvt)"])
        if (Qt.platform.os !== "windows") {
            compare(importDialog.options & FileDialog.DontUseNativeDialog, FileDialog.DontUseNativeDialog)
            compare(exportDialog.options & FileDialog.DontUseNativeDialog, FileDialog.DontUseNativeDialog)
        }
        AppConfig.language = 1
        compare(importDialog.title, "Import Data")
        compare(importDialog.acceptLabel, "Open")
        compare(exportDialog.title, "Export Data")
        compare(exportDialog.nameFilters[2], "BLF Traces (*.blf)")
        AppConfig.language = 0
    }

    // Texts of the buttons in the window's scene, the toolkit dialog's own included.
    function buttonTexts(root, visibleOnly) {
        let texts = []
        const visit = function (node) {
            if (!node)
                return
            if (node.text !== undefined && String(node).indexOf("Button") >= 0 && (node.visible || !visibleOnly))
                texts.push(node.text)
            const children = node.children || []
            for (let i = 0; i < children.length; ++i)
                visit(children[i])
        }
        visit(root)
        return texts
    }

    // Our translated labels reach the toolkit dialog's own buttons.
    function test_labelsFollowALanguageSwitch() {
        win.openTraceExport(false)
        tryVerify(function () { return exportDialog.visible })
        waitForRendering(win.contentItem)
        verify(buttonTexts(win.contentItem.parent, true).indexOf("保存") >= 0)
        exportDialog.close()
        tryVerify(function () { return !exportDialog.visible })

        AppConfig.language = 1
        // The switch also posts the toolkit's language change, which resets its buttons
        // before our labels apply again; a user cannot open the dialog before that runs.
        wait(0)
        win.openTraceExport(false)
        tryVerify(function () { return exportDialog.visible })
        waitForRendering(win.contentItem)
        const texts = buttonTexts(win.contentItem.parent, true)
        verify(texts.indexOf("Save") >= 0, JSON.stringify(texts))
        verify(texts.indexOf("Cancel") >= 0, JSON.stringify(texts))
        verify(texts.indexOf("Open") < 0, JSON.stringify(texts))
        AppConfig.language = 0
    }

    // ---- Routing ----

    function menuItemAt(index) {
        const menu = item("traceExportMenu")
        const entry = menu.itemAt(index)
        verify(entry !== null)
        return entry
    }

    function test_groupedViewOffersTheMenu_data() {
        return [
            { tag: "grouped results", index: 1, title: "导出聚合结果", aggregate: true,
              call: "exportAggregateData", other: "exportData" },
            { tag: "full trace", index: 0, title: "导出数据", aggregate: false,
              call: "exportData", other: "exportAggregateData" }
        ]
    }

    function test_groupedViewOffersTheMenu(data) {
        AppConfig.traceDisplayMode = 1
        const menu = item("traceExportMenu")
        // The dialog takes a preset selection when it opens.
        exportDialog.selectedFile = "file:///tmp/grouped.csv"
        titleBar().exportClicked()
        tryVerify(function () { return menu.opened })
        compare(exportDialog.visible, false)
        compare(menu.currentIndex, 0, "the first item is current at every opening")
        mouseClick(menuItemAt(data.index))
        tryVerify(function () { return exportDialog.visible })
        compare(exportDialog.aggregateOnly, data.aggregate)
        compare(exportDialog.title, data.title)
        exportDialog.accept()
        compare(FileManager.callCount(data.call), 1)
        compare(FileManager.callCount(data.other), 0)
        const args = FileManager.lastArgs(data.call)
        compare(String(args[0]), "file:///tmp/grouped.csv")
        compare(args[1], "csv")

        // The menu opens again with its first item current.
        menu.currentIndex = 1
        titleBar().exportClicked()
        tryVerify(function () { return menu.opened })
        compare(menu.currentIndex, 0)
        menu.close()
    }

    function test_liveViewExportsTheWholeTrace() {
        // An earlier grouped export leaves aggregateOnly set ...
        win.openTraceExport(true)
        tryVerify(function () { return exportDialog.visible })
        compare(exportDialog.title, "导出聚合结果")
        exportDialog.reject()
        tryVerify(function () { return !exportDialog.visible })
        compare(exportDialog.aggregateOnly, true)
        // ... and the live view's Export button resets it.
        AppConfig.traceDisplayMode = 0
        exportDialog.selectedFile = "file:///tmp/all"
        titleBar().exportClicked()
        tryVerify(function () { return exportDialog.visible })
        compare(item("traceExportMenu").visible, false)
        compare(exportDialog.aggregateOnly, false)
        compare(exportDialog.title, "导出数据")
        exportDialog.accept()
        compare(FileManager.callCount("exportData"), 1)
        compare(FileManager.callCount("exportAggregateData"), 0)
    }

    // ---- Suffix by filter ----

    function test_suffixByFilter_data() {
        return [
            { tag: "csv", index: 0, suffix: "csv" },
            { tag: "asc", index: 1, suffix: "asc" },
            { tag: "blf, name without suffix", index: 2, suffix: "blf" },
            { tag: "trc", index: 3, suffix: "trc" },
            { tag: "brvt", index: 4, suffix: "brvt" }
        ]
    }

    function test_suffixByFilter(data) {
        exportDialog.selectedFile = "file:///tmp/trace"
        exportDialog.openForDisplay()
        tryVerify(function () { return exportDialog.visible })
        exportDialog.selectedNameFilter.index = data.index
        compare(exportDialog.defaultSuffix, data.suffix)
        exportDialog.accept()
        const args = FileManager.lastArgs("exportData")
        compare(String(args[0]).indexOf("file:///tmp/trace"), 0)
        compare(args[1], data.suffix)
    }

    // ---- Start texts ----

    function test_startTexts_data() {
        return [
            { tag: "import started", dialog: "import", call: "importData", result: true, refusal: "",
              status: "正在读取数据…" },
            { tag: "export started", dialog: "export", call: "exportData", result: true, refusal: "",
              status: "正在保存数据…" },
            { tag: "import refused", dialog: "import", call: "importData", result: false,
              refusal: "正在读写数据，请等待完成", status: "正在读写数据，请等待完成" },
            { tag: "export refused", dialog: "export", call: "exportData", result: false,
              refusal: "正在读写数据，请等待完成", status: "正在读写数据，请等待完成" },
            { tag: "import false without message", dialog: "import", call: "importData", result: false,
              refusal: "", status: "就绪" }
        ]
    }

    function test_startTexts(data) {
        if (data.refusal !== "")
            FileManager.setFakeRefusal(data.call, data.refusal)
        else
            FileManager.setFakeResult(data.call, data.result)
        const dialog = data.dialog === "import" ? importDialog : exportDialog
        // A preset selection, taken when the dialog opens; the open dialog wants an existing file.
        dialog.selectedFile = Qt.resolvedUrl("tst_filedialogs.qml")
        dialog.openForDisplay()
        tryVerify(function () { return dialog.visible })
        dialog.accept()
        compare(FileManager.callCount(data.call), 1)
        compare(item("statusBarText").text, data.status)
        const notice = item("helpErrorDialog")
        compare(notice.visible, data.refusal !== "")
        if (data.refusal !== "")
            compare(notice.text, data.refusal)
        // The job's end replaces the start text.
        if (data.result) {
            FileManager.operationSucceeded("完成")
            compare(item("statusBarText").text, "完成")
        }
    }

    function test_withoutFileManagerAcceptDoesNothing() {
        const fileManager = FileManager
        Harness.hideContextProperty("FileManager")
        importDialog.selectedFile = Qt.resolvedUrl("tst_filedialogs.qml")
        importDialog.openForDisplay()
        tryVerify(function () { return importDialog.visible })
        importDialog.accept()
        compare(fileManager.callLog.length, 0)
        compare(win.lastMessage, "")
        Harness.restoreContextProperty("FileManager")
    }

    // ---- No process-language switch on Linux ----

    function test_noExportDialogLanguageOnLinux_data() {
        return [{ tag: "chinese", language: 0 }, { tag: "english", language: 1 }]
    }

    function test_noExportDialogLanguageOnLinux(data) {
        if (Qt.platform.os === "windows")
            skip("the switch belongs to Windows")
        AppConfig.language = data.language
        compare(win.english, data.language === 1)
        importDialog.openForDisplay()
        tryVerify(function () { return importDialog.visible })
        importDialog.reject()
        tryVerify(function () { return !importDialog.visible })
        win.openTraceExport(false)
        tryVerify(function () { return exportDialog.visible })
        exportDialog.close()
        tryVerify(function () { return !exportDialog.visible })
        compare(ExportDialogLanguage.callLog.length, 0)
        AppConfig.language = 0
    }
}
