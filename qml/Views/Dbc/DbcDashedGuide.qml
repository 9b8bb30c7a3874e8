import QtQuick

// A vertical dashed guide between two columns: 1 px wide, 2 px drawn in every 5 px.
Canvas {
    id: guide
    required property color lineColor
    width: 1
    onHeightChanged: requestPaint()
    onLineColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.clearRect(0, 0, width, height)
        ctx.fillStyle = lineColor
        for (let y = 0; y < height; y += 5)
            ctx.fillRect(0, y, 1, Math.min(2, height - y))
    }
}
