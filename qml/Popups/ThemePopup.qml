import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import brivet
import "../palette.js" as Palette

// The choice of the three colour themes.
AppPopup {
    id: themePopup

    required property int currentTheme

    signal themeChosen(int theme)

    width: 300
    height: 260

    contentItem: ColumnLayout {
        spacing: 0
        PopupHeader {
            title: qsTranslate("Main", "主题风格设置")
            popup: themePopup
            closeObjectName: "themePopupClose"
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 20
            spacing: 10
            Text {
                text: qsTranslate("Main", "请选择界面色彩风格：")
                font.pixelSize: Palette.fontSize.field
                color: window.txColor
            }
            Repeater {
                model: [QT_TRANSLATE_NOOP("Main", "深灰模式 (更明亮，推荐)"), QT_TRANSLATE_NOOP("Main", "浅色模式 (白天办公环境)"),
                        QT_TRANSLATE_NOOP("Main", "极暗模式 (原版高对比)")]
                delegate: ThemedRadioButton {
                    required property int index
                    required property string modelData
                    objectName: "themeRadio" + index
                    Layout.fillWidth: true
                    text: qsTranslate("Main", modelData)
                    checked: themePopup.currentTheme === index
                    onClicked: themePopup.themeChosen(index)
                }
            }
            Item { Layout.fillHeight: true }
        }
    }
}
