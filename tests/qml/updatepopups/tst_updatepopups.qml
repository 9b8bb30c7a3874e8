import QtQuick
import QtTest
import brivet

// The update popups of the real window over the real updaters: the application update
// checking, finding 1.0.6 with its notes, downloading, and failing its verification against a
// loopback HTTPS server; the firmware update refused without an adapter, finding a newer
// image, programming on the simulated adapter (held before a DATA packet) and cancelled.
// Every text that an updater supplies is compared with that updater's own property or last
// message; pictures in both languages, light and dark, go into the build tree.
TestCase {
    id: testCase
    name: "UpdatePopups"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    property var win: null
    readonly property var themes: [{ name: "light", value: 1 }, { name: "dark", value: 0 }]
    readonly property int serverBoundMs: 20000

    function initTestCase() {
        Qt.application.version = "1.0.5"
    }

    function init() {
        Harness.resetAll()
        UpdateRig.closeAdapter()
        win = createTemporaryObject(mainComponent, testCase)
        verify(win !== null)
        tryVerify(function () { return win.visible && win.contentItem.width > 0 })
    }

    function cleanup() {
        UpdateRig.releaseProgramming()
        Harness.setLanguage(0)
        win = null
    }

    function languageRows() {
        return [{ tag: "zh", language: 0, code: "zh" }, { tag: "en", language: 1, code: "en" }]
    }

    function item(name, root) {
        const found = root === undefined ? (findChild(win.contentItem, name) || findChild(win, name))
                                         : findChild(root, name)
        verify(found !== null, "no item " + name)
        return found
    }

    function popupItem(popupName, name) {
        return item(name, item(popupName).contentItem)
    }

    function clickHelpEntry(entry) {
        const help = item("helpPopup")
        help.open()
        tryVerify(function () { return help.opened })
        waitForRendering(help.contentItem)
        mouseClick(item(entry, help.contentItem))
    }

    function click(popupName, name) {
        const target = popupItem(popupName, name)
        verify(target.visible && target.enabled, name)
        waitForRendering(target)
        mouseClick(target)
    }

    function lastOf(list) {
        return list.length > 0 ? list[list.length - 1] : undefined
    }

    // Reads a written picture back, which proves that the file is there and whole.
    Component {
        id: imageProbe
        Image {
            cache: false
        }
    }

    function saveThemes(name, code) {
        for (const theme of themes) {
            win.currentTheme = theme.value
            waitForRendering(win.contentItem)
            const path = Harness.screenshotPath("updatepopups-" + name + "-" + code + "-" + theme.name + ".png")
            const image = grabImage(win.contentItem)
            verify(image.width > 0 && image.height > 0, name)
            image.save(path)
            const probe = createTemporaryObject(imageProbe, testCase, { source: "file://" + path })
            tryCompare(probe, "status", Image.Ready)
            compare(probe.sourceSize.width, image.width)
        }
        win.currentTheme = 1
    }

    // ---- Application update ----

    function test_applicationUpdate_data() {
        return languageRows()
    }

    function test_applicationUpdate(data) {
        Harness.setLanguage(data.language)
        const status = popupItem("updatePopup", "updateStatusText")
        const remote = popupItem("updatePopup", "updateRemoteVersion")

        // Checking: the manifest's answer trickles on.
        UpdateRig.serveStalledManifest()
        const asked = UpdateRig.requestCount("/brivet/version.json")
        clickHelpEntry("helpAppUpdate")
        const popup = item("updatePopup")
        tryVerify(function () { return popup.opened })
        verify(updateManager.checking)
        tryVerify(function () { return UpdateRig.requestCount("/brivet/version.json") === asked + 1 }, serverBoundMs)
        compare(status.text, lastOf(UpdateRig.updateMessages))
        verify(!popupItem("updatePopup", "updateNowButton").visible)
        saveThemes("app-checking", data.code)
        verify(updateManager.checking)
        // The server goes away: the check ends with its message.
        UpdateRig.dropConnections()
        tryVerify(function () { return !updateManager.checking }, serverBoundMs)
        compare(status.text, lastOf(UpdateRig.updateMessages))

        // A newer version with its notes in the interface language.
        UpdateRig.serveNewVersions()
        UpdateRig.holdInstallerAtHalf()
        popup.close()
        clickHelpEntry("helpAppUpdate")
        tryVerify(function () { return popup.opened && !updateManager.checking && updateManager.hasNewVersion },
                  serverBoundMs)
        compare(updateManager.remoteVersionName, "1.0.6")
        verify(remote.text.indexOf(updateManager.remoteVersionName) >= 0, remote.text)
        compare(status.text, lastOf(UpdateRig.updateMessages))
        verify(status.text.indexOf("1.0.6") >= 0, status.text)
        compare(popupItem("updatePopup", "updateReleaseNotesText").text,
                data.language === 1 ? updateManager.releaseNotesEn : updateManager.releaseNotesZh)
        verify(popupItem("updatePopup", "updateReleaseNotes").visible)
        verify(popupItem("updatePopup", "updateNowButton").visible)
        saveThemes("app-new-version", data.code)

        // Downloading: half the installer arrives, the rest is held back by the server.
        click("updatePopup", "updateNowButton")
        tryVerify(function () {
            return updateManager.downloading && updateManager.downloadProgress > 0
        }, serverBoundMs)
        // The server holds the second half back.
        verify(updateManager.downloadProgress <= 50, updateManager.downloadProgress)
        const line = popupItem("updatePopup", "updateDownloadText")
        verify(popupItem("updatePopup", "updateDownloadGroup").visible)
        verify(line.text.indexOf(updateManager.downloadProgress + "%") >= 0 && line.text.indexOf(updateManager.downloadSpeed) >= 0, line.text)
        compare(popupItem("updatePopup", "updateProgressBar").value, updateManager.downloadProgress)
        compare(status.text, lastOf(UpdateRig.updateMessages))
        saveThemes("app-downloading", data.code)
        verify(updateManager.downloading)
        // The second button cancels the download.
        click("updatePopup", "updateCloseButton")
        tryVerify(function () { return !updateManager.downloading }, serverBoundMs)
        compare(status.text, lastOf(UpdateRig.updateMessages))
        verify(!UpdateRig.installerSaved())

        // The whole installer, whose checksum is not the manifest's: refused and deleted.
        UpdateRig.serveWholeInstaller()
        const before = UpdateRig.updateMessages.length
        click("updatePopup", "updateNowButton")
        tryVerify(function () { return !updateManager.downloading && UpdateRig.updateMessages.length >= before + 3 },
                  serverBoundMs)
        compare(status.text, lastOf(UpdateRig.updateMessages))
        verify(status.text.indexOf("SHA256") >= 0, status.text)
        verify(!UpdateRig.installerSaved())
        saveThemes("app-verification-failed", data.code)
        popup.close()
    }

    // ---- Firmware update ----

    function test_firmwareUpdate_data() {
        return languageRows()
    }

    function test_firmwareUpdate(data) {
        Harness.setLanguage(data.language)
        const popup = item("mcuUpdatePopup")

        // No adapter: the help menu says so and the popup stays closed.
        UsbBackend.isConnected = false
        clickHelpEntry("helpFirmwareUpdate")
        const notice = item("helpErrorDialog")
        tryVerify(function () { return notice.opened })
        verify(!popup.visible)
        verify(notice.text.length > 0)
        saveThemes("firmware-no-adapter", data.code)
        notice.close()
        tryVerify(function () { return !notice.visible })

        // The simulated adapter's session: both checks run on opening.
        verify(UpdateRig.openAdapter())
        UsbBackend.isConnected = true
        clickHelpEntry("helpFirmwareUpdate")
        tryVerify(function () { return popup.opened })
        tryVerify(function () {
            return !mcuUpdater.checking && mcuUpdater.remoteVersion !== "" && mcuUpdater.currentVersion !== ""
        }, serverBoundMs)
        compare(mcuUpdater.currentVersion, "v1.2.3")
        compare(mcuUpdater.remoteVersion, "v1.3.0")
        verify(mcuUpdater.hasNewMcuVersion)
        compare(popupItem("mcuUpdatePopup", "mcuRemoteVersion").text, mcuUpdater.remoteVersion)
        compare(popupItem("mcuUpdatePopup", "mcuCurrentVersion").text, mcuUpdater.currentVersion)
        verify(popupItem("mcuUpdatePopup", "mcuUpgradeButton").visible)
        verify(!popupItem("mcuUpdatePopup", "mcuProgressGroup").visible)
        saveThemes("firmware-new-version", data.code)

        // Programming, held before the DATA packet in the middle of the image.
        const commits = UpdateRig.adapterCommits()
        UpdateRig.holdProgrammingAt(UpdateRig.imageSize / 2)
        click("mcuUpdatePopup", "mcuUpgradeButton")
        tryVerify(function () {
            return UpdateRig.programmingHeld() && mcuUpdater.isBusy && mcuUpdater.progress > 0
        }, serverBoundMs)
        const status = popupItem("mcuUpdatePopup", "mcuStatusText")
        tryCompare(status, "text", lastOf(UpdateRig.mcuMessages))
        compare(popupItem("mcuUpdatePopup", "mcuProgressText").text, mcuUpdater.progress + "%")
        compare(popupItem("mcuUpdatePopup", "mcuProgressBar").value, mcuUpdater.progress / 100)
        verify(popupItem("mcuUpdatePopup", "mcuProgressGroup").visible)
        verify(mcuUpdater.canCancel)
        verify(!popupItem("mcuUpdatePopup", "mcuCheckAgainButton").enabled)
        saveThemes("firmware-programming", data.code)
        verify(UpdateRig.programmingHeld())

        // Cancelled before the commit phase: nothing committed, the adapter keeps its image.
        click("mcuUpdatePopup", "mcuCloseButton")
        UpdateRig.releaseProgramming()
        tryVerify(function () { return !mcuUpdater.isBusy }, serverBoundMs)
        compare(UpdateRig.adapterCommits(), commits)
        saveThemes("firmware-cancelled", data.code)
        popup.close()
    }
}
