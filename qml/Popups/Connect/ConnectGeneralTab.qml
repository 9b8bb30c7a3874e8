import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Basic
import QtQuick.Layouts
import brivet
import "qrc:/qt/qml/brivet/qml/Popups/BitTiming.js" as BitTiming
import "ConnectText.js" as ConnectText
import "../../palette.js" as Palette

// The device dialog's general settings: device and channel, bus mode, both rates with their
// sample points, and a summary of what Connect will open.
ColumnLayout {
    id: general

    required property bool fdMode
    required property string deviceVersion
    required property color textColor
    required property color txColor
    required property color primaryBlue
    required property color inputBgColor
    required property color borderColor
    required property color btnNormalColor
    required property color btnHoverColor
    required property color dimmedLabelColor

    readonly property alias arbitrationInput: arbitrationInput
    readonly property alias dataInput: dataInput
    readonly property int channelIndex: channelCombo.currentIndex < 0 ? 0 : channelCombo.currentIndex
    readonly property var nominalTiming: entryAt(arbitrationInput.timings, arbitrationSamplePoint.currentIndex)
    readonly property var dataTiming: entryAt(dataInput.timings, dataSamplePoint.currentIndex)
    readonly property string summaryText: {
        let text = qsTranslate("ConnectDialog", "标准: ") + arbitrationInput.summary
                   + qsTranslate("ConnectDialog", " · 采样点 ") + shownPoint(arbitrationSamplePoint)
        if (fdMode)
            text += qsTranslate("ConnectDialog", "\n数据: ") + dataInput.summary
                    + qsTranslate("ConnectDialog", " · 采样点 ") + shownPoint(dataSamplePoint)
        if (deviceVersion.length > 0)
            text += qsTranslate("ConnectDialog", "\n设备版本: ") + qsTranslate("DeviceInfoDisplay", deviceVersion)
        return text
    }

    signal modeChosen(bool fd)

    function entryAt(list, index) {
        return list && index >= 0 && index < list.length ? list[index] : null
    }

    function shownPoint(combo) {
        return combo.count > 0 ? ConnectText.samplePoint(combo.currentText) : qsTranslate("ConnectDialog", "无合适配置")
    }

    // A CAN FD detection's rates, with their detected timings first in the lists.
    function takeFdResult(nominal, data) {
        arbitrationInput.setDetected(nominal)
        dataInput.setDetected(data)
        arbitrationSamplePoint.currentIndex = arbitrationSamplePoint.count > 0 ? 0 : -1
        dataSamplePoint.currentIndex = data && dataSamplePoint.count > 0 ? 0 : -1
    }

    // A classic detection's rate: its preset when there is one, at the Auto sample point.
    function takeClassicResult(kbps) {
        arbitrationInput.detectedTiming = null
        const index = BitTiming.presetIndex(arbitrationInput.presetRates, String(kbps))
        if (index >= 0)
            arbitrationInput.currentIndex = index
        if (nominalTiming !== null)
            arbitrationSamplePoint.currentIndex = 0
    }

    // A click checks a radio button itself, so the mode is written back to both.
    onFdModeChanged: {
        canModeRadio.checked = !fdMode
        canFdModeRadio.checked = fdMode
    }

    spacing: 8

    GridLayout {
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.leftMargin: 15
        Layout.rightMargin: 15
        columns: 2
        columnSpacing: 10
        rowSpacing: 8

        ConnectFieldLabel {
            text: qsTranslate("ConnectDialog", "设备与通道")
            textColor: general.textColor
            dimmedColor: general.dimmedLabelColor
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            WorkbenchComboBox {
                id: deviceCombo

                objectName: "deviceCombo"
                Layout.fillWidth: true
                Layout.minimumWidth: 80
                model: ["BRIVET-I"]
            }
            Button {
                id: refreshButton

                objectName: "refreshDevices"
                Layout.preferredWidth: 30
                Layout.preferredHeight: 30
                hoverEnabled: true
                onClicked: console.log(qsTranslate("ConnectDialog", "刷新设备列表"))
                contentItem: Text {
                    text: "⟳"
                    font.pixelSize: Palette.fontSize.large
                    color: general.textColor
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: Palette.radius.control
                    color: refreshButton.hovered ? general.btnHoverColor : general.btnNormalColor
                    border.width: 1
                    border.color: general.borderColor
                }
            }
            Text {
                text: qsTranslate("ConnectDialog", "通道")
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.body
                color: general.textColor
            }
            WorkbenchComboBox {
                id: channelCombo

                objectName: "channelCombo"
                Layout.preferredWidth: 96
                translationContext: "ConnectDialog"
                model: [QT_TRANSLATE_NOOP("ConnectDialog", "通道 1")]
            }
        }

        ConnectFieldLabel {
            text: qsTranslate("ConnectDialog", "通信模式")
            textColor: general.textColor
            dimmedColor: general.dimmedLabelColor
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            spacing: 20

            ConnectModeRadio {
                id: canModeRadio

                objectName: "canModeRadio"
                text: qsTranslate("ConnectDialog", "CAN 模式")
                checked: true
                textColor: general.textColor
                txColor: general.txColor
                accentColor: general.primaryBlue
                onToggled: if (checked) general.modeChosen(false)
            }
            ConnectModeRadio {
                id: canFdModeRadio

                objectName: "canFdModeRadio"
                text: qsTranslate("ConnectDialog", "CAN-FD 模式")
                textColor: general.textColor
                txColor: general.txColor
                accentColor: general.primaryBlue
                onToggled: if (checked) general.modeChosen(true)
            }
            Item { Layout.fillWidth: true }
        }

        ConnectFieldLabel {
            text: qsTranslate("ConnectDialog", "仲裁波特率 (Kbit/s)")
            textColor: general.textColor
            dimmedColor: general.dimmedLabelColor
        }
        ConnectBaudRateInput {
            id: arbitrationInput

            Layout.fillWidth: true
            selectorName: "arbitrationBaud"
            inputName: "customArbitrationBaud"
            presetRates: ["1000", "800", "666", "600", "500", "400", "300", "250", "200", "150", "125",
                          "100", "80", "50", "40", "20", "10", "5"]
            maximumBps: 1000000
            currentIndex: 0
        }

        ConnectFieldLabel {
            text: qsTranslate("ConnectDialog", "仲裁采样点")
            textColor: general.textColor
            dimmedColor: general.dimmedLabelColor
        }
        ConnectSamplePointCombo {
            id: arbitrationSamplePoint

            objectName: "comboSamplePoint"
            timings: arbitrationInput.timings
            textColor: general.textColor
            highlightColor: general.btnNormalColor
        }

        ConnectFieldLabel {
            text: qsTranslate("ConnectDialog", "数据波特率 (Kbit/s)")
            dimmed: !general.fdMode
            textColor: general.textColor
            dimmedColor: general.dimmedLabelColor
        }
        ConnectBaudRateInput {
            id: dataInput

            Layout.fillWidth: true
            selectorName: "dataBaud"
            inputName: "customDataBaud"
            presetRates: ["1000", "2000", "4000", "5000"]
            maximumBps: 5000000
            currentIndex: 1
            enabled: general.fdMode
            opacity: general.fdMode ? 1 : 0.5
        }

        ConnectFieldLabel {
            text: qsTranslate("ConnectDialog", "数据采样点")
            dimmed: !general.fdMode
            textColor: general.textColor
            dimmedColor: general.dimmedLabelColor
        }
        ConnectSamplePointCombo {
            id: dataSamplePoint

            objectName: "comboDataSamplePoint"
            timings: dataInput.timings
            textColor: general.textColor
            highlightColor: general.btnNormalColor
            enabled: general.fdMode && count > 0
            opacity: general.fdMode ? 1 : 0.5
        }
    }

    Rectangle {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 120
        Layout.leftMargin: 15
        Layout.rightMargin: 15
        Layout.bottomMargin: 4
        radius: Palette.radius.card
        color: general.inputBgColor
        border.width: 1
        border.color: general.borderColor

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 10
            spacing: 6

            Text {
                text: qsTranslate("ConnectDialog", "配置摘要")
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.body
                font.bold: true
                color: general.textColor
            }
            Text {
                objectName: "connectionSummary"
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: general.summaryText
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.body
                lineHeight: 1.2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                color: general.txColor
            }
        }
    }
}
