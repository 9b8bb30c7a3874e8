import QtQuick
import QtTest
import "../common"

// The harness itself: what the other QML tests rely on when they drive the fakes.
PaletteRoot {
    id: window

    Connections {
        id: usbSignals
        target: typeof UsbBackend !== "undefined" ? UsbBackend : null
        property var states: []
        property var messages: []
        function onConnectionStateChanged(connected) { states.push(connected) }
        function onStatusMessageUpdated(message) { messages.push(message) }
    }

    TestCase {
        name: "Fakes"
        when: windowShown

        function init() {
            Harness.resetAll()
            usbSignals.states = []
            usbSignals.messages = []
        }

        function test_all_context_properties_are_published() {
            var objects = [UsbBackend, Workbench, DbcBackend, ChartBackend, FileManager, AggregateTrace,
                           ExportDialogLanguage, AppConfig, updateManager, mcuUpdater]
            for (var i = 0; i < objects.length; ++i)
                verify(objects[i] !== undefined && objects[i] !== null, "context property " + i)
            verify(UsbBackend.model !== null)
            verify(UsbBackend.proxyModel !== null)
            verify(UsbBackend.stats !== null)
            verify(UsbBackend.recorder !== null)
            verify(UsbBackend.replayer !== null)
            verify(UsbBackend.replayer.model !== null)
        }

        function test_calls_are_logged_in_order_with_arguments() {
            UsbBackend.setPaused(true)
            UsbBackend.toggleConnection(false, 0, 500000, 1, 2, 3, 4)
            FileManager.importData("file:///tmp/a.csv")
            compare(UsbBackend.callNames(), ["setPaused", "toggleConnection"])
            compare(UsbBackend.callCount("toggleConnection"), 1)
            compare(UsbBackend.lastArgs("toggleConnection").slice(0, 3), [false, 0, 500000])
            compare(UsbBackend.lastArgs("toggleConnection").length, 12)
            compare(UsbBackend.callLog[0].name, "setPaused")
            compare(UsbBackend.callLog[0].args, [true])
            verify(UsbBackend.isPaused)
            compare(Harness.journal, ["UsbBackend.setPaused", "UsbBackend.toggleConnection", "FileManager.importData"])
        }

        function test_state_writes_emit_the_real_notify_signals() {
            UsbBackend.isConnected = true
            UsbBackend.isConnected = false
            compare(usbSignals.states, [true, false])
            compare(UsbBackend.callNames(), [], "a state write is no call")
        }

        function test_signals_are_emitted_from_qml() {
            UsbBackend.statusMessageUpdated("hello")
            compare(usbSignals.messages, ["hello"])
        }

        function test_results_and_refusals() {
            compare(UsbBackend.asyncSendCanFrame(0x123, false, false, "11 22"), false)
            UsbBackend.setFakeResult("asyncSendCanFrame", true)
            compare(UsbBackend.asyncSendCanFrame(0x123, false, false, "11 22"), true)
            var failures = []
            var record = function(message) { failures.push(message) }
            FileManager.operationFailed.connect(record)
            FileManager.setFakeRefusal("exportData", "refused")
            compare(FileManager.exportData("file:///tmp/x.csv", "csv"), false)
            compare(FileManager.importData("file:///tmp/x.csv"), true)
            FileManager.operationFailed.disconnect(record)
            compare(failures, ["refused"])
        }

        function test_reset_restores_every_initial_state() {
            UsbBackend.isConnected = true
            UsbBackend.canfdStatusStr = "500K(80%)"
            UsbBackend.stats.rxCount = 42
            UsbBackend.recorder.startRecording("/tmp", true, "x")
            mcuUpdater.isBusy = true
            UsbBackend.setFakeResult("asyncSendCanFrame", true)
            UsbBackend.fakeReceiveFrames([{ canId: 0x100, data: "01" }])
            Harness.resetAll()
            compare(UsbBackend.isConnected, false)
            compare(UsbBackend.canfdStatusStr, "")
            compare(UsbBackend.stats.rxCount, 0)
            compare(UsbBackend.recorder.recording, false)
            compare(UsbBackend.recorder.callCount("startRecording"), 0)
            compare(mcuUpdater.isBusy, false)
            compare(UsbBackend.asyncSendCanFrame(1, false, false, ""), false)
            compare(UsbBackend.model.rowCount(), 0)
            compare(Harness.journal, ["UsbBackend.asyncSendCanFrame"])
        }

        function test_received_frames_reach_the_live_model_and_proxy() {
            UsbBackend.fakeReceiveFrames([{ canId: 0x123, data: "11 22 33" }, { canId: 0x456, data: "" }])
            compare(UsbBackend.model.rowCount(), 2)
            compare(UsbBackend.proxyModel.rowCount(), 2)
        }

        function test_hidden_context_property_reads_undefined() {
            Harness.hideContextProperty("UsbBackend")
            compare(typeof UsbBackend, "undefined")
            Harness.restoreContextProperty("UsbBackend")
            verify(UsbBackend.model !== null)
        }

        function test_language_switch_installs_the_catalogue() {
            verify(Harness.catalogueLoaded)
            Harness.setLanguage(1)
            compare(AppConfig.language, 1)
            verify(window.english)
            compare(qsTranslate("CanFrameDisplay", "标准帧"), "Standard Frame")
            Harness.setLanguage(0)
            verify(!window.english)
            compare(qsTranslate("CanFrameDisplay", "标准帧"), "标准帧")
        }

        function test_opened_urls_are_caught() {
            Qt.openUrlExternally("https://example.invalid/")
            compare(Harness.openedUrls, ["https://example.invalid/"])
        }

        function test_children_swap_to_recording_fakes_and_back() {
            var realProxy = UsbBackend.proxyModel
            var realModel = UsbBackend.model
            UsbBackend.proxyModel = UsbBackend.fakeProxy
            UsbBackend.model = UsbBackend.fakeLiveModel
            UsbBackend.proxyModel.setSearchText("12")
            UsbBackend.proxyModel.setFakeResult("applyIdFilter", "refused")
            compare(UsbBackend.proxyModel.applyIdFilter("x", true), "refused")
            UsbBackend.model.historyBusy = true
            UsbBackend.model.showLatest()
            compare(UsbBackend.fakeProxy.lastArgs("setSearchText"), ["12"])
            compare(UsbBackend.fakeLiveModel.callNames(), ["showLatest"])
            compare(Harness.journal, ["UsbBackend.proxyModel.setSearchText", "UsbBackend.proxyModel.applyIdFilter",
                                      "UsbBackend.model.showLatest"])
            Harness.resetAll()
            verify(UsbBackend.proxyModel === realProxy, "reset puts the real proxy back")
            verify(UsbBackend.model === realModel)
            compare(UsbBackend.fakeLiveModel.historyBusy, false)
            compare(UsbBackend.fakeProxy.applyIdFilter("x", true), "")
        }

        function test_paused_is_a_property_written_through_setPaused() {
            UsbBackend.isPaused = true
            verify(UsbBackend.isPaused)
            compare(UsbBackend.callNames(), ["setPaused"])
            compare(UsbBackend.lastArgs("setPaused"), [true])
        }

        function test_palette_follows_the_theme() {
            window.currentTheme = 0
            compare(window.bgColor, "#1e1e1e")
            window.currentTheme = 2
            compare(window.titleBarColor, "#10141d")
            window.currentTheme = 1
            compare(window.textColor, "#24292f")
            compare(window.frameTypeText(3), "")
        }
    }
}
