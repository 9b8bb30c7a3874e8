.pragma library

// The main window's palette per theme (0 dark grey, 1 light, 2 extra dark), so component
// tests run under the colours the controls meet in the program.
var themes = [
    { bgColor: "#1E1E1E", panelColor: "#252526", titleBarColor: "#2D2D30", textColor: "#D4D4D4", txColor: "#8B949E" },
    { bgColor: "#F3F4F6", panelColor: "#FFFFFF", titleBarColor: "#E4E5E8", textColor: "#24292F", txColor: "#57606A" },
    { bgColor: "#0D1117", panelColor: "#161B22", titleBarColor: "#10141D", textColor: "#C9D1D9", txColor: "#8B949E" }
]

var fixed = { primaryBlue: "#2F81F7", successGreen: "#3FB950", rxColor: "#58A6FF", extColor: "#D2A8FF" }

function colour(theme, name) {
    if (fixed.hasOwnProperty(name))
        return fixed[name]
    var t = themes[theme] !== undefined ? themes[theme] : themes[1]
    return t[name]
}
