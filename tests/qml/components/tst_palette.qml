import QtQuick
import QtTest
import "qrc:/qt/qml/brivet/qml/palette.js" as Palette

// The one table of colours and sizes: every theme names the same entries, each entry is a
// colour or a size a page can use, and the two dark themes differ only in the window's
// base colours. A name missing from one theme would draw black in that theme alone.
TestCase {
    name: "Palette"

    function keys(object) {
        const names = []
        for (const name in object)
            names.push(name)
        return names.sort()
    }

    function test_sameNames_data() {
        return [{ tag: "dark grey", theme: 0 }, { tag: "extra dark", theme: 2 }]
    }
    function test_sameNames(data) {
        const light = Palette.theme(1)
        const other = Palette.theme(data.theme)
        compare(keys(other), keys(light))
        for (const group of keys(light)) {
            if (typeof light[group] === "object")
                compare(keys(other[group]), keys(light[group]), group)
        }
    }

    function test_values_data() {
        return [{ tag: "dark grey", theme: 0 }, { tag: "light", theme: 1 }, { tag: "extra dark", theme: 2 }]
    }
    function test_values(data) {
        const table = Palette.theme(data.theme)
        const sizes = ["fontSize", "radius", "rowHeight"]
        for (const group of keys(table)) {
            for (const name of keys(table[group])) {
                const value = table[group][name]
                const where = group + "." + name
                if (sizes.indexOf(group) >= 0 || name.endsWith("Width")) {
                    verify(typeof value === "number" && value >= 0, where)
                } else if (typeof value === "string") {
                    verify(/^#([0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})$/.test(value), where + " = " + value)
                } else {
                    // A translucent tint kept as the page wrote it (Qt.rgba).
                    verify(value !== null && value.a !== undefined && value.a > 0 && value.a < 1, where)
                }
            }
        }
    }

    function test_darkThemesShareAllButTheWindow() {
        const grey = Palette.theme(0)
        const darkest = Palette.theme(2)
        for (const group of keys(grey)) {
            if (group === "window")
                continue
            for (const name of keys(grey[group]))
                compare(darkest[group][name], grey[group][name], group + "." + name)
        }
        verify(grey.window.bgColor !== darkest.window.bgColor)
    }

    // A number outside the three themes reads the light table where the window asks, and
    // the dark one where a rule only tells light from the rest.
    function test_fallbacks() {
        compare(Palette.theme(7).window.bgColor, Palette.theme(1).window.bgColor)
        compare(Palette.lightOrDark(7).chart.chartBgColor, Palette.theme(0).chart.chartBgColor)
        compare(Palette.lightOrDark(2).chart.chartBgColor, Palette.theme(0).chart.chartBgColor)
        compare(Palette.lightOrDark(1).chart.chartBgColor, Palette.theme(1).chart.chartBgColor)
    }
}
