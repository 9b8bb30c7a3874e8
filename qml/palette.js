.pragma library

// Every colour, font size, row height and radius of the user interface in one table per
// theme (0 dark grey, 1 light, 2 extra dark). Each group keeps the property names that its
// window, page or control gives them, so that a page reads `Palette.theme(n).chart.gridColor`
// where its own property says `gridColor`. The two dark themes differ only in the window's
// five base colours; every other dark value is shared.

// Pixel sizes of the type scale.
var fontSize = {
    caption: 10,
    small: 11,
    body: 12,
    field: 13,
    emphasis: 14,
    large: 15,
    title: 16,
    pageTitle: 18,
    display: 20
}

var radius = {
    hairline: 2,
    tight: 3,
    control: 4,
    chip: 5,
    card: 6,
    panel: 8,
    // The application mark in the about dialog.
    logo: 12
}

// Heights of list rows and of the one-line controls that share a row.
var rowHeight = {
    comboEntry: 30,
    control: 30,
    parameterEntry: 30,
    tableHeader: 28,
    traceRow: 27,
    playbackControl: 32
}

// Colours that are the same in every theme.
var fixed = {
    primaryBlue: "#2F81F7",
    accentHover: "#4493F8",
    successGreen: "#3FB950",
    rxColor: "#58A6FF",
    extColor: "#D2A8FF",
    closeHover: "#E81123",
    dangerRed: "#E81123",
    actionGreen: "#238636",
    actionGreenHover: "#2c974b",
    errorRed: "#F85149",
    onAccent: "#FFFFFF",
    // The edge of a field whose input is refused.
    errorBorder: "#E5484D",
    // The direction cell of a transmitted row by its result: failed, not sent, awaiting it.
    txFailedColor: "#E5484D",
    txNotSentColor: "#7C8794",
    txAwaitingColor: "#C47F00",
    // The chart settings' current parameter row.
    currentEntryTint: Qt.rgba(0.18, 0.51, 0.97, 0.18)
}

function lightGroups() {
    return {
        surfaces: {
            popupBorder: "#D0D7DE", inputBorder: "#D0D7DE", handleBorder: "#D0D7DE",
            bodySeparator: "#D0D7DE", headerSeparator: "#D0D7DE", menuBorder: "#D0D7DE",
            hover: "#EAECEF", currentEntry: "#F3F4F6", handleHover: "#F3F4F6",
            neutralButton: "#EAECEF", neutralBorderWidth: 1, neutralBorder: "#D0D7DE",
            secondaryButton: "#F3F4F6", secondaryHover: "#D0D7DE", secondaryBorderWidth: 1,
            secondaryBorder: "#D0D7DE", selectedTab: "#EAECEF", selectedTabBorder: "#D0D7DE"
        },
        // The themed controls of Components/.
        controls: {
            restBorder: "#D0D7DE", restFace: "#EAECEF", hoverFace: "#D0D7DE", pressedFace: "#C5CBD2",
            highlightRow: "#EAECEF", placeholder: "#77000000"
        },
        // The script and UDS pages.
        workbench: { border: "#D0D7DE" },
        busCard: {
            borderColor: "#D0D7DE", inactiveColor: "#D0D7DE", cardColor: "#F3F6FA", cardBorder: "#B8C5D3",
            errorColor: "#E5484D", warningColor: "#C47F00", disabledTrack: "#E0E4E8", thumbColor: "#FFFFFF",
            disabledThumb: "#F0F2F5", detailsHover: "#EAF2FC"
        },
        diagnostic: {
            borderColor: "#D0D7DE", titleCloseHover: "#EAECEF", sectionColor: "#F6F8FA", sectionBorder: "#D0D7DE",
            buttonColor: "#EAECEF", buttonHoverColor: "#D0D7DE", buttonBorder: "#D0D7DE"
        },
        fileDialog: { borderColor: "#D0D7DE" },
        // The live chart page.
        chart: {
            borderColor: "#D0D7DE", inputBgColor: "#F6F8FA", chartBgColor: "#FFFFFF", gridColor: "#E5E7EB",
            textColor: "#24292F", subTextColor: "#57606A", buttonColor: "#F3F4F6", hoverColor: "#EAECEF"
        },
        // The chart's settings dialog.
        chartSettings: {
            panelColor: "#FFFFFF", textColor: "#24292F", subTextColor: "#57606A", borderColor: "#D0D7DE",
            inputColor: "#F6F8FA", buttonColor: "#F3F4F6", hoverColor: "#EAECEF"
        },
        playback: { borderColor: "#D0D7DE", buttonColor: "#EAECEF", buttonHoverColor: "#D0D7DE" },
        // The dashboard: the page's own colour properties and the trace, toolbar and menu faces.
        dashboard: {
            borderColor: "#D0D7DE", panelBorderColor: "#D0D7DE", btnNormalColor: "#EAECEF", btnHoverColor: "#D0D7DE",
            placeholderColor: "#77000000", zebraColor1: "#F3F4F6", zebraColor2: "#FFFFFF", badgeColor: "#EAECEF",
            aggregateDataColor: "#6F7782", menuTextColor: "#24292F", menuHighlight: "#EBF2FC",
            menuSeparator: "#E1E4E8", filterStateActive: "#155AB2", filterActiveFace: "#EDF5FF",
            scrollHandle: "#D0D7DE", scrollHandleHover: "#8C959F", rowHoverColor: "#F2F4F7",
            selectedRowColor: "#DCEBFF", selectedRowBorder: "#85B8FF", menuShadow: "#10000000",
            menuColor: "#FFFFFF", menuBorder: "#D0D7DE", historyError: "#E5484D"
        },
        dbc: {
            borderColor: "#D0D7DE", guideColor: "#D8DEE4", buttonFace: "#F6F8FA", buttonHover: "#EAEEF2",
            zebraColor: "#F6F8FA", hoverColor: "#EAF2FE",
            // The bus selector's arrows: the style's own dark grey would vanish on a dark panel.
            indicatorColor: "#353637"
        },
        connect: {
            borderColor: "#D0D7DE", panelBorderColor: "#D0D7DE", btnNormalColor: "#EAECEF", btnHoverColor: "#D0D7DE",
            dimmedText: "#A9B2BD"
        }
    }
}

function darkGroups() {
    return {
        surfaces: {
            popupBorder: "#30363D", inputBorder: "#30363D", handleBorder: "#30363D",
            bodySeparator: "#30363D", headerSeparator: "#2C313C", menuBorder: "#2C313C",
            hover: "#2C313C", currentEntry: "#21262D", handleHover: "#2C313C",
            neutralButton: "#21262D", neutralBorderWidth: 0, neutralBorder: "#D0D7DE",
            secondaryButton: "#21262D", secondaryHover: "#30363D", secondaryBorderWidth: 0,
            secondaryBorder: "#D0D7DE", selectedTab: "#21262D", selectedTabBorder: "#30363D"
        },
        controls: {
            restBorder: "#30363D", restFace: "#21262D", hoverFace: "#30363D", pressedFace: "#363D47",
            highlightRow: "#30363D", placeholder: "#55FFFFFF"
        },
        workbench: { border: "#30363D" },
        busCard: {
            borderColor: "#2C313C", inactiveColor: "#444851", cardColor: "#161B22", cardBorder: "#485361",
            errorColor: "#E5484D", warningColor: "#C47F00", disabledTrack: "#21262D", thumbColor: "#FFFFFF",
            disabledThumb: "#484F58", detailsHover: "#21262D"
        },
        diagnostic: {
            borderColor: "#485361", titleCloseHover: "#30363D", sectionColor: "#161B22", sectionBorder: "#30363D",
            buttonColor: "#21262D", buttonHoverColor: "#30363D", buttonBorder: "#30363D"
        },
        fileDialog: { borderColor: "#30363D" },
        chart: {
            borderColor: "#30363D", inputBgColor: "#161B22", chartBgColor: "#0D1117", gridColor: "#21262D",
            textColor: "#F0F6FC", subTextColor: "#8B949E", buttonColor: "#21262D", hoverColor: "#30363D"
        },
        chartSettings: {
            panelColor: "#161B22", textColor: "#F0F6FC", subTextColor: "#8B949E", borderColor: "#30363D",
            inputColor: "#0D1117", buttonColor: "#21262D", hoverColor: "#30363D"
        },
        playback: { borderColor: "#30363D", buttonColor: "#21262D", buttonHoverColor: "#30363D" },
        dashboard: {
            borderColor: "#30363D", panelBorderColor: "#2C313C", btnNormalColor: "#21262D", btnHoverColor: "#30363D",
            placeholderColor: "#55FFFFFF", zebraColor1: "#1F242C", zebraColor2: "#070A0F", badgeColor: "#30363D",
            aggregateDataColor: "#C8CFD8", menuTextColor: "#C9D1D9", menuHighlight: "#2D333F",
            menuSeparator: "#30363D", filterStateActive: "#9BC8FF", filterActiveFace: "#172A42",
            scrollHandle: "#484F58", scrollHandleHover: "#8C959F", rowHoverColor: "#262C36",
            selectedRowColor: Qt.rgba(0.23, 0.51, 0.96, 0.22), selectedRowBorder: Qt.rgba(0.23, 0.51, 0.96, 0.6),
            menuShadow: "#20000000", menuColor: "#1E222B", menuBorder: "#30363D", historyError: "#E5484D"
        },
        dbc: {
            borderColor: "#30363D", guideColor: "#3A4048", buttonFace: "#21262D", buttonHover: "#30363D",
            zebraColor: Qt.rgba(1, 1, 1, 0.035), hoverColor: Qt.rgba(0.18, 0.5, 0.97, 0.14),
            indicatorColor: "#8B949E"
        },
        connect: {
            borderColor: "#30363D", panelBorderColor: "#2C313C", btnNormalColor: "#21262D", btnHoverColor: "#30363D",
            dimmedText: "#484F58"
        }
    }
}

// The hex editor is a dark window in every theme.
var hexEditor = {
    windowColor: "#0D1117", labelColor: "#8B949E", editorColor: "#010409", borderColor: "#30363D",
    offsetColor: "#58A6FF", textColor: "#C9D1D9", selectionColor: "#1F6FEB", selectedTextColor: "#FFFFFF",
    overwriteColor: "#F85149", cancelColor: "#21262D", cancelPressed: "#30363D", applyColor: "#238636",
    applyPressed: "#2C974B", applyText: "#FFFFFF"
}

function build(window, groups) {
    var table = { window: window, fixed: fixed, hexEditor: hexEditor,
                  fontSize: fontSize, radius: radius, rowHeight: rowHeight }
    for (var name in groups)
        table[name] = groups[name]
    return table
}

var themes = [
    build({ bgColor: "#1E1E1E", panelColor: "#252526", titleBarColor: "#2D2D30",
            textColor: "#D4D4D4", txColor: "#8B949E" }, darkGroups()),
    build({ bgColor: "#F3F4F6", panelColor: "#FFFFFF", titleBarColor: "#E4E5E8",
            textColor: "#24292F", txColor: "#57606A" }, lightGroups()),
    build({ bgColor: "#0D1117", panelColor: "#161B22", titleBarColor: "#10141D",
            textColor: "#C9D1D9", txColor: "#8B949E" }, darkGroups())
]

// The table of a theme; a number outside 0..2 reads the light theme, as the window does.
function theme(number) {
    var t = themes[number]
    return t !== undefined ? t : themes[1]
}

// The table for the rules that tell the light theme from every other value: theme 1 is
// light, anything else reads the dark grey theme's groups.
function lightOrDark(number) {
    return number === 1 ? themes[1] : themes[0]
}
