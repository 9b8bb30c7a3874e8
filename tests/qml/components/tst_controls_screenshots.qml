import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import brivet
import "../common"
import "qrc:/qt/qml/brivet/qml/Components/controlfaces.js" as Faces

// Every control once, for a person to look at in both languages, light and dark.
PaletteRoot {
    id: window

    width: 840
    height: 520

    GridLayout {
        id: sheet

        x: 16
        y: 16
        columns: 4
        columnSpacing: 16
        rowSpacing: 16

        WorkbenchButton { id: normalButton; text: qsTranslate("CustomTitleBar", "导入") }
        WorkbenchButton { text: qsTranslate("CustomTitleBar", "设置"); role: "primary" }
        WorkbenchButton { text: qsTranslate("CustomTitleBar", "断开"); role: "danger" }
        WorkbenchButton { id: disabledButton; text: qsTranslate("CustomTitleBar", "帮助"); role: "primary"; enabled: false }

        WorkbenchTextField { text: "7DF 02 10 03" }
        WorkbenchTextField { placeholderText: qsTranslate("CustomTitleBar", "点击这里连接设备后再发送") }
        WorkbenchSpinBox { from: 0; to: 100; value: 42 }
        WorkbenchSpinBox { from: 0; to: 100; value: 0; enabled: false }

        WorkbenchComboBox {
            translationContext: "CustomTitleBar"
            model: [QT_TRANSLATE_NOOP("CustomTitleBar", "导入"), QT_TRANSLATE_NOOP("CustomTitleBar", "导出"), "English"]
        }
        LocalizedComboBox {
            translationContext: "CustomTitleBar"
            model: [QT_TRANSLATE_NOOP("CustomTitleBar", "视图"), QT_TRANSLATE_NOOP("CustomTitleBar", "风格")]
        }
        WorkbenchComboBox { model: ["500 kbit/s", "1 Mbit/s"]; enabled: false }
        Item { implicitWidth: 1; implicitHeight: 1 }

        WorkbenchTextArea {
            Layout.columnSpan: 2
            Layout.preferredWidth: 330
            Layout.preferredHeight: 70
            text: qsTranslate("CustomTitleBar", "点击这里连接设备后再发送") + "\n0x123 11 22 33 44 55 66 77 88"
        }
        Flickable {
            Layout.preferredWidth: 160
            Layout.preferredHeight: 70
            contentHeight: 400
            clip: true
            ScrollBar.vertical: WorkbenchScrollBar { active: true }
            Column {
                Repeater {
                    model: 20
                    Text { text: "row " + index; color: window.textColor; font.pixelSize: 12 }
                }
            }
        }
        Item { implicitWidth: 1; implicitHeight: 1 }

        StatusMetrics { Layout.columnSpan: 4 }
    }

    WorkbenchComboBox {
        id: openCombo

        x: 600
        y: 200
        model: ["125 kbit/s", "250 kbit/s", "500 kbit/s", "1 Mbit/s", "2 Mbit/s", "5 Mbit/s", "8 Mbit/s",
                "10 Mbit/s"]
        currentIndex: 2
    }

    TestCase {
        name: "ControlsScreenshots"
        when: windowShown

        function cleanupTestCase() {
            Harness.setLanguage(0)
            window.currentTheme = 1
        }

        function test_screenshots_data() {
            return [
                { tag: "zh light", language: 0, theme: 1 },
                { tag: "zh dark", language: 0, theme: 0 },
                { tag: "en light", language: 1, theme: 1 },
                { tag: "en extra dark", language: 1, theme: 2 }
            ]
        }

        function test_screenshots(data) {
            Harness.setLanguage(data.language)
            window.currentTheme = data.theme
            UsbBackend.stats.rxRate = 1500
            UsbBackend.stats.txRate = 20
            UsbBackend.stats.busLoad = 37
            UsbBackend.stats.rxCount = 1234567
            UsbBackend.stats.txCount = 4321
            openCombo.popup.open()
            tryVerify(function() { return openCombo.popup.opened })
            // Faces fade over 100 ms after a theme change; take the picture once they have.
            var rest = Faces.fixedColours(data.theme).restFace
            tryVerify(function() {
                return Qt.colorEqual(normalButton.background.color, rest)
                    && Qt.colorEqual(disabledButton.background.color, rest)
            })
            var file = "controls_" + (data.language === 1 ? "en" : "zh") + "_theme" + data.theme + ".png"
            // save() throws when the file cannot be written.
            grabImage(window).save(Harness.screenshotPath(file))
            openCombo.popup.close()
        }
    }
}
