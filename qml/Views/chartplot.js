.pragma library
.import "../palette.js" as Palette
.import "../sourcetexts.js" as Texts

// The live chart page's rules as pure functions: the plot rectangle, axis ticks and labels,
// the mapping of samples to pixels, the path of a series, the Y-axis input check, the status
// texts and the parameter search. The page only draws what these give.

var plotLeft = 72
var plotTop = 15
var plotRightMargin = 16
var plotBottomMargin = 50
var timeChoices = [5, 10, 30, 60]
var accent = Palette.fixed.primaryBlue
var accentHover = Palette.fixed.accentHover
var errorColor = Palette.fixed.errorRed

var light = Palette.theme(1).chart
var dark = Palette.theme(0).chart

// Theme 1 is light; every other value is dark.
function paletteColor(theme, name) {
    return (theme === 1 ? light : dark)[name]
}

// The plot rectangle inside a canvas; `empty` when there is no room to draw into.
function plotRect(width, height) {
    var cw = width - plotLeft - plotRightMargin
    var ch = height - plotTop - plotBottomMargin
    return { x0: plotLeft, y0: plotTop, cw: cw, ch: ch, empty: cw <= 0 || ch <= 0 }
}

// One snapshot point per pixel column, never fewer than 64.
function pointBudget(canvasWidth) {
    return Math.max(64, Math.floor(canvasWidth))
}

// Eleven vertical lines; the even ones carry the time with one decimal.
function timeTicks(rect, start, end) {
    var ticks = []
    for (var i = 0; i <= 10; ++i) {
        ticks.push({ x: rect.x0 + rect.cw * i / 10,
                     label: i % 2 === 0 ? (start + (end - start) * i / 10).toFixed(1) : "" })
    }
    return ticks
}

// Nine horizontal lines from the maximum at the top to the minimum at the bottom.
function valueTicks(rect, minY, maxY) {
    var ticks = []
    for (var j = 0; j <= 8; ++j)
        ticks.push({ y: rect.y0 + rect.ch * j / 8, label: (maxY - (maxY - minY) * j / 8).toPrecision(4) })
    return ticks
}

function mapX(rect, x, start, end) {
    return rect.x0 + (x - start) / (end - start) * rect.cw
}

function mapY(rect, y, minY, maxY) {
    return rect.y0 + (maxY - y) / (maxY - minY) * rect.ch
}

// The drawing commands of one series: ["M", x, y] moves, ["L", x, y] lines. A new recording
// run (segment) always starts with a move, so runs are never joined; the step style goes
// across first and then up or down.
function seriesPath(rect, points, style, start, end, minY, maxY) {
    var commands = []
    var previousY = 0
    var previousSegment = undefined
    for (var n = 0; n < points.length; ++n) {
        var p = points[n]
        var px = mapX(rect, Number(p.x), start, end)
        var py = mapY(rect, Number(p.y), minY, maxY)
        if (n === 0 || p.segment !== previousSegment) {
            commands.push(["M", px, py])
        } else if (style === 1) {
            commands.push(["L", px, previousY])
            commands.push(["L", px, py])
        } else {
            commands.push(["L", px, py])
        }
        previousY = py
        previousSegment = p.segment
    }
    return commands
}

// Lines stroked together: one stroke of a long, tall zig-zag makes the antialiasing
// rasteriser work over the whole outline at once, which costs far more than the same lines
// in short pieces. Each piece starts again at the last line of the one before, so every
// corner is still drawn with its join.
var linesPerStroke = 4
// Dots filled together (each its own closed circle of one path).
var dotsPerFill = 64

// Draws one series onto a Context2D from its columns (xs, ys and segments: arrays or typed
// arrays of one length): the path of seriesPath for the line and step styles, a dot of radius
// width + 1 per point for scatter, and a dot of radius 3 for a lone point. The page's plot item
// draws the series now; its painter for the software scene graph (ChartPlotPainter) strokes
// the same pieces and fills, and this function and its tests stay the reference for them.
function drawSeries(ctx, rect, xs, ys, segments, style, width, start, end, minY, maxY) {
    var count = xs.length
    if (count === 0)
        return
    // The arithmetic of mapX and mapY, so the pixels are the same.
    var spanX = end - start, spanY = maxY - minY
    var x0 = rect.x0, y0 = rect.y0, cw = rect.cw, ch = rect.ch
    var n, px, py
    if (style === 2) {
        var r = width + 1
        var dots = 0
        ctx.beginPath()
        for (n = 0; n < count; ++n) {
            px = x0 + (xs[n] - start) / spanX * cw
            py = y0 + (maxY - ys[n]) / spanY * ch
            if (dots === dotsPerFill) {
                ctx.fill()
                ctx.beginPath()
                dots = 0
            }
            ctx.moveTo(px + r, py)
            ctx.arc(px, py, r, 0, 2 * Math.PI)
            ++dots
        }
        ctx.fill()
    } else {
        var step = style === 1
        var lines = 0            // lines in the current stroke
        var moved = true         // the pen's last command was a move
        var ax = 0, ay = 0       // where the last line started
        var bx = 0, by = 0       // the pen
        var previousSegment
        ctx.beginPath()
        for (n = 0; n < count; ++n) {
            px = x0 + (xs[n] - start) / spanX * cw
            py = y0 + (maxY - ys[n]) / spanY * ch
            if (n === 0 || segments[n] !== previousSegment) {
                ctx.moveTo(px, py)
                moved = true
                bx = px
                by = py
                previousSegment = segments[n]
                continue
            }
            for (var leg = step ? 0 : 1; leg < 2; ++leg) {
                var ty = leg === 0 ? by : py
                if (lines >= linesPerStroke) {
                    ctx.stroke()
                    ctx.beginPath()
                    if (moved) {
                        ctx.moveTo(bx, by)
                        lines = 0
                    } else {
                        ctx.moveTo(ax, ay)
                        ctx.lineTo(bx, by)
                        lines = 1
                    }
                }
                ctx.lineTo(px, ty)
                moved = false
                ax = bx
                ay = by
                bx = px
                by = ty
                ++lines
            }
        }
        ctx.stroke()
    }
    if (count === 1) {
        ctx.beginPath()
        ctx.arc(x0 + (xs[0] - start) / spanX * cw, y0 + (maxY - ys[0]) / spanY * ch, 3, 0, 2 * Math.PI)
        ctx.fill()
    }
}

// The Y-axis dialog's check: blank texts are refused before conversion, because Number("")
// reads as 0. Returns {ok, low, high}.
function parseAxis(lowText, highText) {
    var lowBlank = String(lowText).trim().length === 0
    var highBlank = String(highText).trim().length === 0
    if (lowBlank || highBlank)
        return { ok: false }
    var low = Number(lowText)
    var high = Number(highText)
    if (!isFinite(low) || !isFinite(high) || low >= high)
        return { ok: false }
    return { ok: true, low: low, high: high }
}

// Every "采集" of the manager's sentences reads "记录" on this page.
function rewriteMessage(message) {
    return String(message).split(Texts.managerRecordingWord).join(Texts.pageRecordingWord)
}

// Which of the four recording states the page is in.
function stateName(connected, running, trackCount) {
    if (running)
        return "recording"
    if (!connected)
        return "disconnected"
    return trackCount > 0 ? "paused" : "noTrack"
}

function startEnabled(connected, running, trackCount) {
    return running || (connected && trackCount > 0)
}

function cardMatches(row, query) {
    var needle = String(query).trim().toLowerCase()
    if (needle.length === 0)
        return true
    var hay = (String(row.name) + " " + String(row.source) + " " + String(row.idHex)).toLowerCase()
    return hay.indexOf(needle) >= 0
}

function valueText(hasValue, value, unit, waitingText) {
    if (!hasValue)
        return waitingText
    return Number(value).toPrecision(6) + " " + (unit === undefined || unit === null ? "" : unit)
}

// The time-window box: the entry equal to the window, -1 when none.
function timeIndex(range) {
    return timeChoices.indexOf(Number(range))
}

function chosenTimeRange(index, retentionSeconds) {
    return Math.min(timeChoices[index], Number(retentionSeconds))
}

// Same track list when the count and every key, position by position, agree.
function sameKeys(modelKeys, tracks) {
    if (modelKeys.length !== tracks.length)
        return false
    for (var i = 0; i < tracks.length; ++i) {
        if (modelKeys[i] !== tracks[i].key)
            return false
    }
    return true
}
