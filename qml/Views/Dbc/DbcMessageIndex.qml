import QtQuick
import brivet
import "../dbcpage.js" as Page
import "../../palette.js" as Palette

// What the message list shows: the loaded messages, each measured once per load, the ones a
// search leaves (the list model "messageModel"), which are expanded, and the list's column
// widths for them. Draws nothing.
Item {
    id: index
    visible: false
    // Answers messages() and signalMap(id) of the loaded database.
    required property QtObject source
    required property string monoFamily
    readonly property alias model: messageModel

    property var allMessages: []
    // The rows the list shows, with their measured widths.
    property var shownRows: []
    property var expandedIds: ({})
    // The widest signal name of each message expanded since the load, by identifier (null
    // for a message without signals).
    property var signalWidths: ({})
    property real nameWidth: 90
    property real idWidth: 90
    property real dlcWidth: 38
    property real signalNameWidth: 180
    property bool hasExpandedSignals: false

    ListModel { id: messageModel; objectName: "messageModel" }
    TextMetrics { id: uiMetrics; font.pixelSize: Palette.fontSize.body }
    TextMetrics { id: monoMetrics; font.pixelSize: Palette.fontSize.body; font.family: index.monoFamily }

    function measure(metrics, text) {
        metrics.text = text
        return metrics.advanceWidth
    }

    // Each message's cells are measured once per load; searching and expanding then only
    // compare the figures the rows carry.
    function reload(query) {
        expandedIds = {}
        signalWidths = {}
        const measured = source.messages()
        for (let i = 0; i < measured.length; ++i) {
            const m = measured[i]
            m.nameWidth = measure(uiMetrics, m.name) + 34
            m.idWidth = measure(monoMetrics, m.idHex) + 12
            m.dlcWidth = measure(uiMetrics, String(m.dlc)) + 12
        }
        allMessages = measured
        filter(query)
    }

    function filter(query) {
        shownRows = Page.filteredRows(allMessages, Page.normalizedQuery(query), expandedIds)
        messageModel.clear()
        if (shownRows.length > 0)
            messageModel.append(shownRows)
        updateColumnWidths()
    }

    function updateColumnWidths() {
        const w = Page.columnWidths(shownRows, { name: measure(uiMetrics, qsTranslate("DbcParserView", "信号名称")) + 34,
                                                 id: measure(uiMetrics, "ID(Hex)") + 12,
                                                 dlc: measure(uiMetrics, "DLC") + 12 }, signalWidths)
        nameWidth = w.name
        idWidth = w.id
        dlcWidth = w.dlc
        signalNameWidth = w.signalName
        hasExpandedSignals = w.hasExpandedSignals
    }

    // The widest signal name of a message, measured when it is first expanded.
    function measureSignals(id) {
        const key = String(id)
        if (key in signalWidths)
            return
        const sigs = source.signalMap(id)
        let widest = null
        for (let j = 0; j < sigs.length; ++j)
            widest = Math.max(widest === null ? 0 : widest, measure(uiMetrics, sigs[j].name) + 42)
        const widths = Object.assign({}, signalWidths)
        widths[key] = widest
        signalWidths = widths
    }

    function toggle(row) {
        if (row < 0 || row >= messageModel.count)
            return
        const shown = shownRows[row]
        const flag = !shown.expanded
        if (flag)
            measureSignals(shown.id)
        const ids = Object.assign({}, expandedIds)
        ids[String(shown.id)] = flag
        expandedIds = ids
        shown.expanded = flag
        messageModel.setProperty(row, "expanded", flag)
        updateColumnWidths()
    }
}
