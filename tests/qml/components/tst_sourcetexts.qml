import QtQuick
import QtTest
import "qrc:/qt/qml/brivet/qml/sourcetexts.js" as Texts

// The named source texts that the pages compare and look up: each is the source text of
// its catalogue entry, so a misspelt constant fails here instead of leaving a page
// untranslated or a comparison that is never true.
TestCase {
    name: "SourceTexts"

    function test_keyTexts_data() {
        return [
            { tag: "standard", context: "CanFrameDisplay", text: Texts.standardFrame, english: "Standard Frame" },
            { tag: "extended", context: "CanFrameDisplay", text: Texts.extendedFrame, english: "Extended Frame" },
            { tag: "error", context: "CanFrameDisplay", text: Texts.errorFrame, english: "Error Frame" },
            { tag: "FD standard", context: "CanFrameDisplay", text: Texts.fdStandardFrame, english: "CAN FD Standard" },
            { tag: "FD extended", context: "CanFrameDisplay", text: Texts.fdExtendedFrame, english: "CAN FD Extended" },
            { tag: "data", context: "DashboardView", text: Texts.dataFrame, english: "Data" },
            { tag: "remote", context: "DashboardView", text: Texts.remoteFrame, english: "Remote" },
            { tag: "scan", context: "BaudScanDisplay", text: Texts.scanSucceeded, english: "Bitrate detected" },
            { tag: "no timing", context: "ConnectDialog", text: Texts.noSuitableTiming, english: "No matching timing" },
            { tag: "auto timing", context: "ConnectDialog", text: Texts.autoTimingPrefix, english: "Auto (" },
            { tag: "arbitration", context: "Main", text: Texts.arbitrationPiece, english: "Arbitration " },
            { tag: "data phase", context: "Main", text: Texts.dataPhasePiece, english: " | Data " },
            { tag: "unsigned", context: "RawChartSettings", text: Texts.valueTypeNames[0], english: "Unsigned" },
            { tag: "signed", context: "RawChartSettings", text: Texts.valueTypeNames[1], english: "Signed" },
            { tag: "float", context: "RawChartSettings", text: Texts.valueTypeNames[2], english: "Floating point" },
            { tag: "logic", context: "RawChartSettings", text: Texts.valueTypeNames[3], english: "Logic" }
        ]
    }
    function test_keyTexts(data) {
        Harness.setLanguage(1)
        compare(qsTranslate(data.context, data.text), data.english)
    }

    function cleanup() {
        Harness.setLanguage(0)
    }
}
