import QtQuick
import QtQuick.Layouts
import brivet
import "../../palette.js" as Palette

// A header cell of the receive and send windows: at least its text + 2 px or the widest value
// the column must show whole, at most its preferred width; the last column has no upper bound.
Item {
    id: cell
    required property DbcLook look
    property alias text: headerLabel.text
    property real preferred: 60
    property bool last: false
    // The widest value the column must show whole (0: only its header counts).
    property real content: 0
    // Whole pixels: the layout rounds a fractional minimum up, and the panes' minimum widths
    // are summed from these.
    readonly property real minimumWidth: Math.ceil(Math.max(headerLabel.implicitWidth + 2, content))
    Layout.fillHeight: true
    Layout.preferredWidth: preferred
    Layout.minimumWidth: minimumWidth
    Layout.maximumWidth: last ? Number.POSITIVE_INFINITY : Math.max(minimumWidth, preferred)
    Layout.fillWidth: true
    Text {
        id: headerLabel
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        font.pixelSize: Palette.fontSize.body
        color: cell.look.txColor
        textFormat: Text.PlainText
        elide: Text.ElideRight
    }
}
