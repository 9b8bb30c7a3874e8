import QtQuick

// The expand mark of a message row: pointing right when closed, down when open.
Canvas {
    required property bool expanded
    required property color lineColor
    width: 12
    height: 12
    onExpandedChanged: requestPaint()
    onLineColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.clearRect(0, 0, width, height)
        ctx.strokeStyle = lineColor
        ctx.lineWidth = 1.5
        ctx.beginPath()
        if (expanded) {
            ctx.moveTo(2, 4); ctx.lineTo(6, 8); ctx.lineTo(10, 4)
        } else {
            ctx.moveTo(4, 2); ctx.lineTo(8, 6); ctx.lineTo(4, 10)
        }
        ctx.stroke()
    }
}
