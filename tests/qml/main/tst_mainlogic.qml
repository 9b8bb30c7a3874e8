import QtQuick
import QtTest
import "qrc:/qt/qml/brivet/qml/mainwindow.js" as Shell
import "qrc:/qt/qml/brivet/qml/updatetexts.js" as UpdateTexts
import "qrc:/qt/qml/brivet/qml/urlpath.js" as UrlPath

// The main window's pure decisions, by table.
TestCase {
    name: "MainLogic"

    function test_palette_data() {
        return [
            { tag: "theme 0", theme: 0, bg: "#1E1E1E", panel: "#252526", title: "#2D2D30", text: "#D4D4D4", tx: "#8B949E" },
            { tag: "theme 1", theme: 1, bg: "#F3F4F6", panel: "#FFFFFF", title: "#E4E5E8", text: "#24292F", tx: "#57606A" },
            { tag: "theme 2", theme: 2, bg: "#0D1117", panel: "#161B22", title: "#10141D", text: "#C9D1D9", tx: "#8B949E" }
        ]
    }
    function test_palette(data) {
        const p = Shell.themePalette(data.theme)
        compare(p.bgColor, data.bg)
        compare(p.panelColor, data.panel)
        compare(p.titleBarColor, data.title)
        compare(p.textColor, data.text)
        compare(p.txColor, data.tx)
        compare(Shell.fixedColours.primaryBlue, "#2F81F7")
        compare(Shell.fixedColours.successGreen, "#3FB950")
        compare(Shell.fixedColours.rxColor, "#58A6FF")
        compare(Shell.fixedColours.extColor, "#D2A8FF")
    }

    function test_surfaces_data() {
        return [
            { tag: "light", theme: 1, border: "#D0D7DE", header: "#D0D7DE", hover: "#EAECEF", current: "#F3F4F6",
              handleHover: "#F3F4F6", neutral: "#EAECEF", neutralBorder: 1, secondary: "#F3F4F6",
              secondaryHover: "#D0D7DE", tab: "#EAECEF", tabBorder: "#D0D7DE" },
            { tag: "dark grey", theme: 0, border: "#30363D", header: "#2C313C", hover: "#2C313C", current: "#21262D",
              handleHover: "#2C313C", neutral: "#21262D", neutralBorder: 0, secondary: "#21262D",
              secondaryHover: "#30363D", tab: "#21262D", tabBorder: "#30363D" },
            { tag: "extra dark", theme: 2, border: "#30363D", header: "#2C313C", hover: "#2C313C", current: "#21262D",
              handleHover: "#2C313C", neutral: "#21262D", neutralBorder: 0, secondary: "#21262D",
              secondaryHover: "#30363D", tab: "#21262D", tabBorder: "#30363D" }
        ]
    }
    function test_surfaces(data) {
        const s = Shell.surfaceColours(data.theme)
        compare(s.popupBorder, data.border)
        compare(s.inputBorder, data.border)
        compare(s.headerSeparator, data.header)
        compare(s.menuBorder, data.header)
        compare(s.hover, data.hover)
        compare(s.currentEntry, data.current)
        compare(s.handleHover, data.handleHover)
        compare(s.neutralButton, data.neutral)
        compare(s.neutralBorderWidth, data.neutralBorder)
        compare(s.secondaryButton, data.secondary)
        compare(s.secondaryHover, data.secondaryHover)
        compare(s.secondaryBorderWidth, data.neutralBorder)
        compare(s.selectedTab, data.tab)
        compare(s.selectedTabBorder, data.tabBorder)
    }

    function test_openingSize_data() {
        return [
            { tag: "large screen: the preferred size", w: 1920, h: 1040, expected: { width: 1440, height: 800, maximised: false } },
            { tag: "1366 x 768 laptop", w: 1366, h: 728, expected: { width: 1366, height: 728, maximised: false } },
            { tag: "xvfb 1280 x 1024", w: 1280, h: 1024, expected: { width: 1280, height: 800, maximised: false } },
            { tag: "exactly the minimum", w: 1024, h: 600, expected: { width: 1024, height: 600, maximised: false } },
            { tag: "narrower than the minimum", w: 1000, h: 700, expected: { width: 1024, height: 600, maximised: true } },
            { tag: "lower than the minimum", w: 1280, h: 560, expected: { width: 1024, height: 600, maximised: true } },
            { tag: "no screen known", w: 0, h: 0, expected: { width: 1440, height: 800, maximised: false } }
        ]
    }
    function test_openingSize(data) {
        compare(Shell.openingSize(data.w, data.h, 1440, 800, 1024, 600), data.expected)
    }

    function test_namePattern_data() {
        return [
            { tag: "the default", user: "CAN_yyyyMMdd_HHmmss", qt: "'CAN_'yyyyMMdd'_'HHmmss", name: "CAN_20240229_134507" },
            { tag: "literal between fields", user: "log-yyyy-MM-dd", qt: "'log-'yyyy'-'MM'-'dd", name: "log-2024-02-29" },
            { tag: "AM/PM letters stay text", user: "APt_HHmm", qt: "'APt_'HHmm", name: "APt_1345" },
            { tag: "a quote of the user's", user: "x'n_yyyy", qt: "'x''n_'yyyy", name: "x'n_2024" },
            { tag: "fields only", user: "yyyyMMddHHmmsszzz", qt: "yyyyMMddHHmmsszzz", name: "20240229134507250" },
            { tag: "empty", user: "", qt: "", name: "" }
        ]
    }
    // What earlier versions stored shows the same.
    function test_namePatternOfEarlierVersions() {
        compare(Shell.patternForDisplay("'CAN_'yyyyMMdd_HHmmss"), "CAN_yyyyMMdd_HHmmss")
    }
    function test_namePattern(data) {
        compare(Shell.patternForQt(data.user), data.qt)
        compare(Shell.patternForDisplay(data.qt), data.user)
        // What Qt's own date format makes of it.
        compare(Qt.formatDateTime(new Date(2024, 1, 29, 13, 45, 7, 250), data.qt), data.name)
    }

    function test_navigation_data() {
        return [
            { tag: "dashboard", entry: 0, page: 0 },
            { tag: "dbc", entry: 1, page: 1 },
            { tag: "charts", entry: 2, page: 2 },
            { tag: "first separator", entry: 3, page: -1 },
            { tag: "script", entry: 4, page: 3 },
            { tag: "playback", entry: 5, page: 4 },
            { tag: "second separator", entry: 6, page: -1 },
            { tag: "uds", entry: 7, page: 5 },
            { tag: "past the end", entry: 8, page: -1 },
            { tag: "negative", entry: -1, page: -1 }
        ]
    }
    function test_navigation(data) {
        compare(Shell.pageForEntry(data.entry), data.page)
    }

    function test_statusText_data() {
        return [
            { tag: "message wins while connected", message: "已保存", connected: true, expected: "已保存" },
            { tag: "message wins while disconnected", message: "已保存", connected: false, expected: "已保存" },
            { tag: "empty, connected", message: "", connected: true, expected: "CONNECTED" },
            { tag: "empty, disconnected", message: "", connected: false, expected: "READY" },
            { tag: "undefined message", message: undefined, connected: false, expected: "READY" }
        ]
    }
    function test_statusText(data) {
        compare(Shell.statusText(data.message, data.connected, "CONNECTED", "READY"), data.expected)
    }

    function test_busParameterText_data() {
        return [
            { tag: "fd, english", status: "仲裁 500K(80%) | 数据 2M(75%)", english: true,
              expected: "Arbitration 500K(80%) | Data 2M(75%)" },
            { tag: "fd, chinese", status: "仲裁 500K(80%) | 数据 2M(75%)", english: false,
              expected: "仲裁 500K(80%) | 数据 2M(75%)" },
            { tag: "classic, english", status: "500K(87.5%)", english: true, expected: "500K(87.5%)" },
            { tag: "only the first of each", status: "仲裁 仲裁  | 数据  | 数据 ", english: true,
              expected: "Arbitration 仲裁  | Data  | 数据 " },
            { tag: "undefined", status: undefined, english: true, expected: "" }
        ]
    }
    function test_busParameterText(data) {
        compare(Shell.busParameterText(data.status, data.english, "Arbitration ", " | Data "), data.expected)
    }

    function test_busParameterWidth_data() {
        return [
            { tag: "1199", width: 1199, expected: 150 },
            { tag: "1200", width: 1200, expected: 300 },
            { tag: "1024", width: 1024, expected: 150 },
            { tag: "1440", width: 1440, expected: 300 }
        ]
    }
    function test_busParameterWidth(data) {
        compare(Shell.busParameterMaxWidth(data.width), data.expected)
    }

    function test_splitFrameType_data() {
        return [
            { tag: "number", type: 5, isNull: true, base: "", suffix: "" },
            { tag: "undefined", type: undefined, isNull: true, base: "", suffix: "" },
            { tag: "plain", type: "错误帧", isNull: false, base: "错误帧", suffix: "" },
            { tag: "remote", type: "标准帧 RTR", isNull: false, base: "标准帧", suffix: " RTR" },
            { tag: "RTR inside", type: "RTR 帧", isNull: false, base: "RTR 帧", suffix: "" }
        ]
    }
    function test_splitFrameType(data) {
        const parts = Shell.splitFrameType(data.type)
        if (data.isNull) {
            compare(parts, null)
            return
        }
        compare(parts.base, data.base)
        compare(parts.suffix, data.suffix)
    }

    function test_connectAction_data() {
        return [
            { tag: "firmware busy, connected", busy: true, connected: true, expected: "dialog" },
            { tag: "firmware busy, disconnected", busy: true, connected: false, expected: "dialog" },
            { tag: "connected", busy: false, connected: true, expected: "disconnect" },
            { tag: "disconnected", busy: false, connected: false, expected: "dialog" }
        ]
    }
    function test_connectAction(data) {
        compare(Shell.connectAction(data.busy, data.connected), data.expected)
    }

    function test_recordName_data() {
        return [
            { tag: "automatic, shown as written", auto: true, stored: "'CAN_'yyyyMMdd'_'HHmmss", shown: "CAN_yyyyMMdd_HHmmss",
              typed: "CAN_yyyyMMdd_HHmmss", kept: "'CAN_'yyyyMMdd'_'HHmmss" },
            { tag: "automatic, an earlier version's pattern", auto: true, stored: "'CAN_'yyyyMMdd_HHmmss",
              shown: "CAN_yyyyMMdd_HHmmss", typed: "run_HHmm", kept: "'run_'HHmm" },
            { tag: "fixed name, quotes and letters as typed", auto: false, stored: "'A'd_m", shown: "'A'd_m",
              typed: "Bench 'd' m.brvt", kept: "Bench 'd' m.brvt" },
            { tag: "fixed name, nothing stored", auto: false, stored: undefined, shown: "", typed: "", kept: "" },
            { tag: "automatic, empty", auto: true, stored: "", shown: "", typed: "", kept: "" }
        ]
    }
    function test_recordName(data) {
        compare(Shell.recordNameShown(data.auto, data.stored), data.shown)
        compare(Shell.recordNameStored(data.auto, data.typed), data.kept)
    }

    function test_languageIndex_data() {
        return [
            { tag: "Chinese", language: 0, expected: 0 },
            { tag: "English", language: 1, expected: 1 },
            { tag: "an unknown stored value", language: 7, expected: 0 },
            { tag: "nothing stored", language: undefined, expected: 0 }
        ]
    }
    function test_languageIndex(data) {
        compare(Shell.languageIndex(data.language), data.expected)
    }

    function test_exportAction_data() {
        return [
            { tag: "live trace", mode: 0, expected: "full" },
            { tag: "grouped view", mode: 1, expected: "menu" },
            { tag: "an unknown mode", mode: 5, expected: "full" }
        ]
    }
    function test_exportAction(data) {
        compare(Shell.exportAction(data.mode), data.expected)
    }

    function test_baudResultUnseen_data() {
        return [
            { tag: "seen: dialog open in a shown window", dialog: true, window: true, minimised: false, expected: false },
            { tag: "dialog closed", dialog: false, window: true, minimised: false, expected: true },
            { tag: "window hidden", dialog: true, window: false, minimised: false, expected: true },
            { tag: "window minimised", dialog: true, window: true, minimised: true, expected: true }
        ]
    }
    function test_baudResultUnseen(data) {
        compare(Shell.baudResultUnseen(data.dialog, data.window, data.minimised), data.expected)
    }

    function test_splitHelpText_data() {
        return [
            { tag: "guide", text: "📖 打开帮助文档", icon: "📖", label: "打开帮助文档" },
            { tag: "english, blanks after the first", text: "🔄 Check for App Updates", icon: "🔄",
              label: "Check for App Updates" },
            { tag: "no blank", text: "关于", icon: "", label: "关于" }
        ]
    }
    function test_splitHelpText(data) {
        const parts = Shell.splitHelpText(data.text)
        compare(parts.icon, data.icon)
        compare(parts.label, data.label)
    }

    function test_exportSuffix_data() {
        return [
            { tag: "csv", index: 0, expected: "csv" },
            { tag: "asc", index: 1, expected: "asc" },
            { tag: "blf", index: 2, expected: "blf" },
            { tag: "trc", index: 3, expected: "trc" },
            { tag: "brvt", index: 4, expected: "brvt" }
        ]
    }
    function test_exportSuffix(data) {
        compare(Shell.exportSuffix(data.index), data.expected)
    }

    function test_cacheFramesValue_data() {
        return [
            { tag: "digits", text: "5000", stored: 100000, expected: 5000 },
            { tag: "leading digits", text: "250 frames", stored: 100000, expected: 250 },
            { tag: "no leading digit keeps the stored value", text: "abc", stored: 7000, expected: 7000 },
            { tag: "empty keeps the stored value", text: "", stored: 7000, expected: 7000 },
            { tag: "sign is no digit", text: "-5", stored: 7000, expected: 7000 },
            { tag: "zero", text: "0", stored: 7000, expected: 0 },
            { tag: "beyond int is held at the top", text: "99999999999", stored: 7000, expected: 2147483647 }
        ]
    }
    function test_cacheFramesValue(data) {
        compare(Shell.cacheFramesValue(data.text, data.stored), data.expected)
    }

    function test_systemWindowOps_data() {
        return [
            { tag: "wayland", name: "wayland", expected: true },
            { tag: "wayland-egl", name: "wayland-egl", expected: true },
            { tag: "xcb", name: "xcb", expected: false },
            { tag: "offscreen", name: "offscreen", expected: false },
            { tag: "windows", name: "windows", expected: false }
        ]
    }
    function test_systemWindowOps(data) {
        compare(Shell.usesSystemWindowOps(data.name), data.expected)
    }

    function test_updatePopupHeight_data() {
        return [
            { tag: "nothing new", hasNew: false, downloading: false, height: 220, notes: false },
            { tag: "new version", hasNew: true, downloading: false, height: 336, notes: true },
            { tag: "downloading", hasNew: true, downloading: true, height: 220, notes: false },
            { tag: "downloading, no flag", hasNew: false, downloading: true, height: 220, notes: false }
        ]
    }
    function test_updatePopupHeight(data) {
        compare(UpdateTexts.updatePopupHeight(data.hasNew, data.downloading), data.height)
        compare(UpdateTexts.showReleaseNotes(data.hasNew, data.downloading), data.notes)
    }

    function test_releaseNotes_data() {
        return [
            { tag: "chinese", english: false, zh: "中文说明", en: "notes", expected: "中文说明" },
            { tag: "english", english: true, zh: "中文说明", en: "notes", expected: "notes" },
            { tag: "english empty", english: true, zh: "中文说明", en: "", expected: "NONE" },
            { tag: "chinese empty", english: false, zh: "", en: "notes", expected: "NONE" }
        ]
    }
    function test_releaseNotes(data) {
        compare(UpdateTexts.releaseNotesText(data.english, data.zh, data.en, "NONE"), data.expected)
    }

    function test_downloadLine() {
        compare(UpdateTexts.downloadLine("正在下载... ", 42, "1.2 MB/s"), "正在下载... 42%    1.2 MB/s")
        compare(UpdateTexts.versionOrDash(""), "--")
        compare(UpdateTexts.versionOrDash("v1.2.0"), "v1.2.0")
    }

    function test_firmwareStatus_data() {
        return [
            { tag: "busy wins", busy: true, checking: true, remote: "", current: "", hasNew: true, expected: "upgradeStatus" },
            { tag: "checking", busy: false, checking: true, remote: "v2", current: "v1", hasNew: true, expected: "checking" },
            { tag: "no server version, nothing heard", busy: false, checking: false, remote: "", current: "v1", hasNew: false, expected: "noServerVersion" },
            { tag: "no server version, the updater said why", busy: false, checking: false, remote: "", current: "v1", hasNew: false,
              last: "未配置更新服务器，无法检查更新。", expected: "upgradeStatus" },
            { tag: "outcome kept over the version state", busy: false, checking: false, remote: "v2", current: "v1", hasNew: true,
              outcome: "已取消固件下载，可重新开始升级。", last: "x", expected: "outcome" },
            { tag: "busy wins over an outcome", busy: true, checking: false, remote: "v2", current: "v1", hasNew: true,
              outcome: "failed", expected: "upgradeStatus" },
            { tag: "checking wins over an outcome", busy: false, checking: true, remote: "v2", current: "v1", hasNew: true,
              outcome: "failed", expected: "checking" },
            { tag: "no device version", busy: false, checking: false, remote: "v2", current: "", hasNew: false, expected: "noDeviceVersion" },
            { tag: "new version", busy: false, checking: false, remote: "v2", current: "v1", hasNew: true, expected: "newVersion" },
            { tag: "latest", busy: false, checking: false, remote: "v1", current: "v1", hasNew: false, expected: "latest" }
        ]
    }
    function test_firmwareStatus(data) {
        compare(UpdateTexts.firmwareStatusKey(data.busy, data.checking, data.remote, data.current, data.hasNew,
                                              data.outcome, data.last),
                data.expected)
    }

    function test_firmwareCloseButton_data() {
        return [
            { tag: "idle", busy: false, canCancel: false, kind: "close", enabled: true },
            { tag: "idle, stale cancel flag", busy: false, canCancel: true, kind: "close", enabled: true },
            { tag: "busy, can cancel", busy: true, canCancel: true, kind: "cancel", enabled: true },
            { tag: "commit phase", busy: true, canCancel: false, kind: "working", enabled: false }
        ]
    }
    function test_firmwareCloseButton(data) {
        const button = UpdateTexts.firmwareCloseButton(data.busy, data.canCancel)
        compare(button.kind, data.kind)
        compare(button.enabled, data.enabled)
    }

    function test_urlToPath_data() {
        return [
            { tag: "linux with blank", url: "file:///home/u/a%20b", windows: false, expected: "/home/u/a b" },
            { tag: "linux cjk", url: "file:///home/u/%E8%AE%B0%E5%BD%95", windows: false, expected: "/home/u/记录" },
            { tag: "windows drive", url: "file:///D:/BRIVET/Records", windows: true, expected: "D:/BRIVET/Records" },
            { tag: "stray percent kept", url: "file:///home/u/100%", windows: false, expected: "/home/u/100%" },
            { tag: "url object", url: Qt.resolvedUrl("file:///tmp/x%20y"), windows: false, expected: "/tmp/x y" }
        ]
    }
    function test_urlToPath(data) {
        compare(UrlPath.urlToPath(data.url, data.windows), data.expected)
    }
}
