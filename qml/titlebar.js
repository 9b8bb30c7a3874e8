.pragma library

// Geometry of the title bar's own window moving: where a drag puts the window and the
// half-screen snap on release. Pure functions of numbers, so tables test them.

// Pointer within this many pixels of a screen's left or right edge snaps.
var snapMargin = 15

// The compositor moves windows itself on Wayland; the bar then hands the press over.
function usesSystemMove(platformName) {
    return typeof platformName === "string" && platformName.indexOf("wayland") === 0
}

// The window's new top left while dragging: the pointer minus the press point.
function dragPosition(globalX, globalY, clickX, clickY) {
    return { x: globalX - clickX, y: globalY - clickY }
}

// Screen.desktopAvailableHeight covers the whole virtual desktop; stacked screens would make
// a snapped window taller than its own screen.
function snapHeight(desktopAvailableHeight, screenHeight) {
    return Math.min(desktopAvailableHeight, screenHeight)
}

// The half of the screen (left L, top T, width W, usable height H) that a release at
// globalX snaps to, or null. Only x counts. A half narrower or lower than the window's
// minimum (minW, minH; 0 when left out) is widened to it and stays at its screen edge.
function snap(globalX, L, T, W, H, minW, minH) {
    var width = Math.max(W / 2, minW === undefined ? 0 : minW)
    var height = Math.max(H, minH === undefined ? 0 : minH)
    if (globalX <= L + snapMargin)
        return { x: L, y: T, width: width, height: height }
    if (globalX >= L + W - snapMargin)
        return { x: L + W - width, y: T, width: width, height: height }
    return null
}

// x of the tool bar in the space between the name and the window buttons: centred, then
// 50 px to the left, never over the name.
function toolBarX(spaceWidth, rowWidth) {
    return Math.max(0, (spaceWidth - rowWidth) / 2 - 50)
}
