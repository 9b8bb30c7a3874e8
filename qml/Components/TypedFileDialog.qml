import QtQuick
import "../palette.js" as Palette
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import brivet

// A file dialog that behaves as a desktop one when it is Qt's own (Linux always, Windows in
// English): the name field of a save dialog takes the keyboard when it opens, its accept button
// works as soon as a name is typed, Enter accepts, and an existing file is replaced only after
// a question. The page reacts to fileChosen(file), never to accepted: a file is a "file:" URL
// or a local path, as DialogPath on the C++ side takes it.
FileDialog {
    id: dialog

    signal fileChosen(var file)

    readonly property bool saving: fileMode === FileDialog.SaveFile
    // The name field and accept button of Qt's dialog while it is open; null otherwise.
    property Item nameField: null
    property Item acceptButton: null
    property string pendingPath: ""
    // Qt's file list and the location field Ctrl+L opens, while the dialog is open.
    property Item fileList: null
    property Item locationBar: null
    // What the location field held while it had the keyboard: Qt empties it when it loses it.
    property var locationTyped: null
    // The location field lost the keyboard in this turn of the event loop.
    property bool locationLeft: false
    property bool listRowsChanged: false
    // The two labels of Qt's dialog, found the first time it is shown.
    property var shownLabels: []

    acceptLabel: saving ? qsTr("保存") : qsTr("打开")
    rejectLabel: qsTr("取消")

    function findItem(item, test) {
        if (!item || !item.visible)
            return null
        if (test(item))
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findItem(item.children[i], test)
            if (found)
                return found
        }
        return null
    }

    // Qt's dialog sits in the window's overlay while it is shown; only one is shown at a time.
    function attachToShownDialog() {
        nameField = null
        acceptButton = null
        fileList = null
        locationBar = null
        if (!visible || !parentWindow || !parentWindow.contentItem)
            return
        const top = parentWindow.contentItem.parent
        const heading = findItem(top, item => item.objectName === "dialogTitleBarLabel" && item.text === dialog.title)
        if (!heading)
            return
        let popupItem = heading
        while (popupItem.parent && popupItem.parent !== top && popupItem.parent.parent !== top)
            popupItem = popupItem.parent
        dressShownDialog(popupItem)
        fileList = findItem(popupItem, item => item.objectName === "fileDialogListView")
        locationBar = findItem(popupItem, item => item.textField !== undefined && item.upButton !== undefined)
        const name = saving ? findItem(popupItem, item => item.objectName === "fileNameTextField") : null
        acceptButton = findItem(popupItem, item => item !== name && item.text === dialog.acceptLabel
                                                   && item.clicked !== undefined)
        if (!saving)
            return
        nameField = name
        focusName(true)
    }

    // Qt's open dialog gives the keyboard back to its file list when it reads the folder anew
    // (a file arrived, or it was slow to read it). When that comes while a path is typed into
    // the location field, Qt hides the field and forgets the path; the rest of the keys and
    // Enter would go to the list, which opens the file it moved to. The field comes back as it
    // was instead. Only a move in the turn of the event loop in which the list's rows changed
    // counts: a click or Tab into the list stays there.
    function locationLeftKeyboard() {
        locationLeft = true
        Qt.callLater(endOfTurn)
    }
    function rowsChanged() {
        listRowsChanged = true
        takeBackKeyboard()
        Qt.callLater(endOfTurn)
    }
    function endOfTurn() {
        takeBackKeyboard()
        locationLeft = false
        listRowsChanged = false
    }
    function takeBackKeyboard() {
        const focus = parentWindow ? parentWindow.activeFocusItem : null
        const typed = locationTyped
        if (!locationLeft || !listRowsChanged || !typed || !visible || !fileList || !locationBar
                || !focus || focus.parent !== fileList.contentItem)
            return
        locationLeft = false
        const field = locationBar.textField
        // As Ctrl+L shows it: over the folder buttons, the accept button off until it is done.
        locationBar.contentItem.visible = false
        field.visible = true
        field.text = typed.text
        field.forceActiveFocus()
        if (typed.selectionStart !== typed.selectionEnd)
            field.select(typed.cursorPosition === typed.selectionStart ? typed.selectionEnd : typed.selectionStart,
                         typed.cursorPosition)
        else
            field.cursorPosition = typed.cursorPosition
        if (acceptButton)
            acceptButton.enabled = false
    }
    function keepLocationTyped() {
        const field = locationBar ? locationBar.textField : null
        if (field && field.activeFocus)
            locationTyped = { text: field.text, cursorPosition: field.cursorPosition,
                              selectionStart: field.selectionStart, selectionEnd: field.selectionEnd }
    }

    // Qt's dialog brings its own English labels (no catalogue of Qt's is loaded): ours instead.
    function dressShownDialog(popupItem) {
        if (shownLabels.length === 0) {
            const found = []
            for (const text of ["File name", "Filter"]) {
                const label = findItem(popupItem, item => item.text === text && item.clicked === undefined)
                found.push(label)
            }
            shownLabels = found
        }
        // Each time it opens, in the language of that moment.
        const texts = [qsTr("文件名"), qsTr("文件类型")]
        for (let i = 0; i < shownLabels.length; ++i) {
            if (shownLabels[i])
                shownLabels[i].text = texts[i]
        }
    }

    // The name is selected once, when the dialog opens; taking the focus back later leaves what
    // the user has typed since, and where the cursor is, as they are.
    function focusName(selectName) {
        if (!nameField)
            return
        if (!nameField.activeFocus)
            nameField.forceActiveFocus()
        if (selectName)
            nameField.selectAll()
        if (acceptButton)
            acceptButton.enabled = nameField.text.length > 0
    }

    function chosenPath(answer) {
        if (typeof DialogPath === "undefined")
            return ""
        return DialogPath.localPath(answer, currentFolder, defaultSuffix)
    }

    onVisibleChanged: {
        if (visible)
            Qt.callLater(attachToShownDialog)
        else {
            nameField = null
            acceptButton = null
            fileList = null
            locationBar = null
            locationTyped = null
        }
    }

    onAccepted: {
        const path = chosenPath(selectedFile)
        if (path === "") {
            fileChosen(selectedFile)
            return
        }
        if (saving && DialogPath.exists(path)) {
            pendingPath = path
            replaceQuestion.open()
            return
        }
        fileChosen(path)
    }

    Connections {
        target: dialog.fileList
        ignoreUnknownSignals: true
        function onCountChanged() { dialog.rowsChanged() }
        function onCurrentIndexChanged() { dialog.takeBackKeyboard() }
    }

    Connections {
        target: dialog.locationBar ? dialog.locationBar.textField : null
        ignoreUnknownSignals: true
        function onActiveFocusChanged() {
            if (dialog.locationBar.textField.activeFocus)
                dialog.keepLocationTyped()
            else
                dialog.locationLeftKeyboard()
        }
        function onTextChanged() { dialog.keepLocationTyped() }
        function onCursorPositionChanged() { dialog.keepLocationTyped() }
        function onSelectionStartChanged() { dialog.keepLocationTyped() }
        function onSelectionEndChanged() { dialog.keepLocationTyped() }
    }

    // The dialog moves the focus to its file list once the folder is read; the name keeps it.
    Timer {
        id: refocus
        interval: 150
        repeat: false
        running: dialog.nameField !== null
        onTriggered: dialog.focusName(false)
    }

    Connections {
        target: dialog.nameField
        ignoreUnknownSignals: true
        function onTextChanged() {
            if (dialog.acceptButton)
                dialog.acceptButton.enabled = dialog.nameField.text.length > 0
        }
        // Enter sets the typed name (the field's editingFinished) and then accepts with it.
        function onAccepted() {
            Qt.callLater(function () {
                if (dialog.acceptButton && dialog.acceptButton.enabled)
                    dialog.acceptButton.clicked()
            })
        }
    }

    Popup {
        id: replaceQuestion
        objectName: dialog.objectName + "ReplaceQuestion"
        parent: dialog.parentWindow ? dialog.parentWindow.contentItem : null
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 20
        closePolicy: Popup.CloseOnEscape
        // Not replacing goes back to the dialog, as a desktop save dialog does.
        onClosed: Qt.callLater(function () {
            if (dialog.pendingPath === "")
                return
            dialog.pendingPath = ""
            dialog.open()
        })

        background: Rectangle {
            radius: Palette.radius.panel
            color: window.panelColor
            border.width: 1
            border.color: Palette.lightOrDark(window.currentTheme).fileDialog.borderColor
        }

        contentItem: Column {
            spacing: 16
            Text {
                objectName: "replaceQuestionText"
                width: Math.min(implicitWidth, 420)
                text: qsTr("“%1”已存在。要替换它吗？").arg(dialog.pendingPath)
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                color: window.textColor
                font.pixelSize: Palette.fontSize.field
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                WorkbenchButton {
                    objectName: "replaceFileButton"
                    role: "danger"
                    text: qsTr("替换")
                    onClicked: {
                        const path = dialog.pendingPath
                        dialog.pendingPath = ""
                        replaceQuestion.close()
                        dialog.fileChosen(path)
                    }
                }
                WorkbenchButton {
                    objectName: "keepFileButton"
                    text: qsTr("取消")
                    focus: true
                    onClicked: replaceQuestion.close()
                }
            }
        }
    }
}
