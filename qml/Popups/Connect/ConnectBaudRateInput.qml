import QtQuick
import QtQuick.Layouts
import brivet
import "qrc:/qt/qml/brivet/qml/Popups/BitTiming.js" as BitTiming

// A preset combo and, for "自定义…", a field for any rate in kbit/s; the timings its rate
// allows, a detected one first.
RowLayout {
    id: input

    required property var presetRates
    required property int maximumBps
    property alias currentIndex: presetCombo.currentIndex
    property alias selectorName: presetCombo.objectName
    property alias inputName: customField.objectName
    property alias customText: customField.text
    readonly property bool custom: presetCombo.currentIndex === presetRates.length
    readonly property string rateText: custom ? customField.text
                                              : (currentIndex >= 0 && currentIndex < presetRates.length
                                                 ? presetRates[currentIndex] : "")
    readonly property int bitrate: BitTiming.baudRateBps(rateText, custom, maximumBps)
    property var detectedTiming: null
    readonly property var timings: BitTiming.timingsFor(bitrate, detectedTiming,
                                                        qsTranslate("ConnectDialog", "识别 (%1%)"))
    readonly property string summary: {
        if (bitrate > 0)
            return BitTiming.kbpsText(bitrate) + " kbit/s"
        if (currentIndex < 0)
            return qsTranslate("ConnectDialog", "待选择")
        return qsTranslate("ConnectDialog", "请输入大于 0 且不超过 %1 kbit/s 的波特率").arg(maximumBps / 1000)
    }

    function setDetected(timing) {
        detectedTiming = timing ? timing : null
        if (!timing) {
            presetCombo.currentIndex = -1
            return
        }
        const text = BitTiming.kbpsText(Number(timing.bitrate))
        const index = BitTiming.presetIndex(presetRates, text)
        if (index >= 0) {
            presetCombo.currentIndex = index
        } else {
            customField.text = text
            presetCombo.currentIndex = presetRates.length
        }
    }

    function wireSjw(timing) {
        return BitTiming.wireSjw(timing, custom)
    }

    spacing: 8

    WorkbenchComboBox {
        id: presetCombo

        Layout.fillWidth: true
        Layout.preferredHeight: 30
        translationContext: "ConnectDialog"
        model: input.presetRates.concat([QT_TRANSLATE_NOOP("ConnectDialog", "自定义…")])
        displayText: currentIndex < 0 ? qsTranslate("ConnectDialog", "请选择数据波特率")
                                      : optionLabel(currentText)
        onActivated: {
            input.detectedTiming = null
            if (input.custom)
                customField.forceActiveFocus()
        }
    }

    WorkbenchTextField {
        id: customField

        Layout.preferredWidth: 110
        Layout.preferredHeight: 30
        visible: input.custom
        maximumLength: 8
        placeholderText: qsTranslate("ConnectDialog", "输入 kbit/s")
        validator: RegularExpressionValidator { regularExpression: /[0-9]*(\.[0-9]{0,3})?/ }
    }
}
