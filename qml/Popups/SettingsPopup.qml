import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import brivet
import QtQuick.Dialogs
import "../mainwindow.js" as Shell
import "../urlpath.js" as UrlPath
import "../palette.js" as Palette

// The settings dialog over AppConfig: system, logging and recording tabs.
AppPopup {
    id: settingsPopup

    required property bool english

    // The English labels ("Default Recording Folder") are about 90 px wider than the Chinese
    // ones; in English the dialog is 100 px wider, so that the path fields keep their room.
    width: english ? 600 : 500
    height: 480
    // Kept between openings.
    property int currentTab: 0
    readonly property bool windows: Qt.platform.os === "windows"

    // Every opening shows what is stored, so unsaved edits are dropped.
    onAboutToShow: loadFields()

    function loadFields() {
        if (typeof AppConfig === "undefined")
            return
        cacheField.text = String(AppConfig.maxCacheFrames)
        tsFormatCombo.currentIndex = AppConfig.timestampFormat
        traceDisplayCombo.currentIndex = AppConfig.traceDisplayMode
        langCombo.currentIndex = Shell.languageIndex(AppConfig.language)
        logEnableCheck.checked = AppConfig.logEnabled
        logPathField.text = AppConfig.logPath
        recordPathField.text = AppConfig.recordPath
        recordAutoNameCheck.checked = AppConfig.recordAutoName
        recordNameField.text = Shell.recordNameShown(AppConfig.recordAutoName, AppConfig.recordNamePattern)
    }

    function saveAndApply() {
        if (typeof AppConfig === "undefined") {
            close()
            return
        }
        // Read every field first: the language write retranslates the open dialog.
        const cache = Shell.cacheFramesValue(cacheField.text, AppConfig.maxCacheFrames)
        const timestamp = tsFormatCombo.currentIndex
        const language = langCombo.currentIndex
        const logEnabled = logEnableCheck.checked
        const logPath = logPathField.text
        const autoName = recordAutoNameCheck.checked
        const namePattern = Shell.recordNameStored(autoName, recordNameField.text)
        const recordPath = recordPathField.text
        const displayMode = traceDisplayCombo.currentIndex
        AppConfig.maxCacheFrames = cache
        AppConfig.timestampFormat = timestamp
        AppConfig.language = language
        AppConfig.logEnabled = logEnabled
        AppConfig.logPath = logPath
        AppConfig.recordAutoName = autoName
        AppConfig.recordNamePattern = namePattern
        AppConfig.recordPath = recordPath
        AppConfig.traceDisplayMode = displayMode
        close()
    }

    function folderPath(url) {
        const path = typeof DialogPath === "undefined" ? "" : DialogPath.localPath(url)
        return path !== "" ? path : UrlPath.urlToPath(url, windows)
    }

    // Non-native on Linux always; on Windows native only in Chinese.
    readonly property int folderDialogOptions: windows && !english ? 0 : FolderDialog.DontUseNativeDialog

    FolderDialog {
        id: logFolderDialog
        objectName: "logFolderDialog"
        acceptLabel: qsTranslate("Main", "选择文件夹")
        rejectLabel: qsTranslate("Main", "取消")
        title: qsTranslate("Main", "选择日志保存路径")
        options: settingsPopup.folderDialogOptions
        onAccepted: logPathField.text = settingsPopup.folderPath(selectedFolder)
    }
    FolderDialog {
        id: recordFolderDialog
        objectName: "recordFolderDialog"
        acceptLabel: qsTranslate("Main", "选择文件夹")
        rejectLabel: qsTranslate("Main", "取消")
        title: qsTranslate("Main", "选择默认录制存储路径")
        options: settingsPopup.folderDialogOptions
        onAccepted: recordPathField.text = settingsPopup.folderPath(selectedFolder)
    }

    contentItem: ColumnLayout {
        spacing: 0
        PopupHeader {
            title: qsTranslate("Main", "软件设置")
            popup: settingsPopup
            closeObjectName: "settingsPopupClose"
            titleObjectName: "settingsPopupTitle"
        }

        RowLayout {
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 20
            spacing: 10
            Repeater {
                model: [QT_TRANSLATE_NOOP("Main", "系统设置"), QT_TRANSLATE_NOOP("Main", "日志设置"), QT_TRANSLATE_NOOP("Main", "录制设置")]
                delegate: Button {
                    id: tabButton
                    required property int index
                    required property string modelData
                    readonly property bool selected: settingsPopup.currentTab === index
                    objectName: "settingsTab" + index
                    Layout.preferredWidth: 100
                    Layout.preferredHeight: 32
                    hoverEnabled: true
                    text: qsTranslate("Main", modelData)
                    background: Rectangle {
                        radius: Palette.radius.control
                        color: tabButton.selected ? window.surfaces.selectedTab : "transparent"
                        border.width: tabButton.selected ? 1 : 0
                        border.color: window.surfaces.selectedTabBorder
                    }
                    contentItem: Text {
                        text: tabButton.text
                        font.pixelSize: Palette.fontSize.field
                        font.bold: tabButton.selected
                        color: tabButton.selected ? window.textColor : window.txColor
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    onClicked: settingsPopup.currentTab = index
                }
            }
        }

        StackLayout {
            id: settingsStack
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 20
            currentIndex: settingsPopup.currentTab

            GridLayout {
                objectName: "systemTab"
                columns: 2
                rowSpacing: 20
                columnSpacing: 15

                SettingsLabel { text: qsTranslate("Main", "最大缓存帧数") }
                WorkbenchTextField {
                    id: cacheField
                    objectName: "cacheField"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    text: "100000"
                }

                SettingsLabel { text: qsTranslate("Main", "时间戳格式") }
                WorkbenchComboBox {
                    id: tsFormatCombo
                    objectName: "tsFormatCombo"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    translationContext: "Main"
                    model: [QT_TRANSLATE_NOOP("Main", "绝对时间 (系统)"), QT_TRANSLATE_NOOP("Main", "相对时间 (启动后)"), QT_TRANSLATE_NOOP("Main", "间隔时间 (Delta)")]
                    // Only a pick by the user writes; loading also moves the index.
                    onActivated: function (index) {
                        if (typeof AppConfig !== "undefined")
                            AppConfig.timestampFormat = index
                    }
                }

                SettingsLabel { text: qsTranslate("Main", "报文显示") }
                WorkbenchComboBox {
                    id: traceDisplayCombo
                    objectName: "traceDisplayCombo"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    translationContext: "Main"
                    model: [QT_TRANSLATE_NOOP("Main", "实时报文"), QT_TRANSLATE_NOOP("Main", "报文聚合")]
                }

                SettingsLabel { text: qsTranslate("Main", "语言环境 (Language)") }
                WorkbenchComboBox {
                    id: langCombo
                    objectName: "langCombo"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    translationContext: "Main"
                    model: [QT_TRANSLATE_NOOP("Main", "简体中文"), "English"]
                }

                Item { Layout.columnSpan: 2; Layout.fillHeight: true }
            }

            GridLayout {
                objectName: "loggingTab"
                columns: 2
                rowSpacing: 20
                columnSpacing: 15

                SettingsLabel { text: qsTranslate("Main", "实时日志记录") }
                ThemedCheckBox {
                    id: logEnableCheck
                    objectName: "logEnableCheck"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    text: qsTranslate("Main", "开启后台自动记录运行日志")
                }

                SettingsLabel {
                    objectName: "logPathLabel"
                    text: qsTranslate("Main", "默认日志路径")
                    enabled: logEnableCheck.checked
                    opacity: enabled ? 1 : 0.5
                }
                RowLayout {
                    id: logPathRow
                    objectName: "logPathRow"
                    Layout.fillWidth: true
                    spacing: 8
                    enabled: logEnableCheck.checked
                    opacity: enabled ? 1 : 0.5
                    WorkbenchTextField {
                        id: logPathField
                        objectName: "logPathField"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32
                        readOnly: true
                        text: settingsPopup.windows ? "C:/BRIVET_Logs" : "~/BRIVET_Logs"
                    }
                    ShellButton {
                        objectName: "logBrowseButton"
                        kind: "secondary"
                        Layout.preferredWidth: Math.max(60, implicitWidth)
                        Layout.preferredHeight: 32
                        text: qsTranslate("Main", "浏览...")
                        onClicked: logFolderDialog.open()
                    }
                }

                Item { Layout.columnSpan: 2; Layout.fillHeight: true }
            }

            GridLayout {
                objectName: "recordingTab"
                columns: 2
                rowSpacing: 20
                columnSpacing: 15

                SettingsLabel { text: qsTranslate("Main", "录制文件类型") }
                WorkbenchTextField {
                    objectName: "recordFormatField"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    enabled: false
                    text: qsTranslate("Main", "BRIVET 记录文件 (*.brvt)")
                }

                SettingsLabel { text: qsTranslate("Main", "默认存储路径") }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    WorkbenchTextField {
                        id: recordPathField
                        objectName: "recordPathField"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 32
                        readOnly: true
                        text: settingsPopup.windows ? "D:/BRIVET/Records/" : "~/Documents/BRIVET/Records/"
                    }
                    ShellButton {
                        objectName: "recordBrowseButton"
                        kind: "secondary"
                        Layout.preferredWidth: Math.max(60, implicitWidth)
                        Layout.preferredHeight: 32
                        text: qsTranslate("Main", "浏览...")
                        onClicked: recordFolderDialog.open()
                    }
                }

                Item { Layout.preferredHeight: 32 }
                ThemedCheckBox {
                    id: recordAutoNameCheck
                    objectName: "recordAutoNameCheck"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    checked: true
                    text: qsTranslate("Main", "自动生成文件名")
                }

                SettingsLabel {
                    objectName: "recordNameLabel"
                    text: recordAutoNameCheck.checked ? qsTranslate("Main", "文件名格式") : qsTranslate("Main", "文件名")
                }
                WorkbenchTextField {
                    id: recordNameField
                    objectName: "recordNameField"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    text: "CAN_yyyyMMdd_HHmmss"
                }

                Item { Layout.columnSpan: 2; Layout.fillHeight: true }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: window.surfaces.headerSeparator
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 60
            RowLayout {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                ShellButton {
                    objectName: "settingsCancelButton"
                    kind: "secondary"
                    Layout.preferredWidth: Math.max(80, implicitWidth)
                    Layout.preferredHeight: 36
                    text: qsTranslate("Main", "取消")
                    onClicked: settingsPopup.close()
                }
                ShellButton {
                    objectName: "settingsSaveButton"
                    kind: "primary"
                    Layout.preferredWidth: Math.max(100, implicitWidth)
                    Layout.preferredHeight: 36
                    text: qsTranslate("Main", "保存应用")
                    onClicked: settingsPopup.saveAndApply()
                }
            }
        }
    }
}
