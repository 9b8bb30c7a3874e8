import QtQuick
import QtTest
import brivet
import "../common"

PaletteRoot {
    id: window

    StatusMetrics { id: metrics; x: 10; y: 10 }

    Component {
        id: metricsComponent
        StatusMetrics {}
    }

    TestCase {
        name: "StatusMetrics"
        when: windowShown

        function init() {
            Harness.resetAll()
            Harness.restoreContextProperty("UsbBackend")
        }

        function cleanupTestCase() {
            Harness.setLanguage(0)
        }

        function texts(item) {
            return ["statusRxRate", "statusTxRate", "statusBusLoad", "statusRxCount", "statusTxCount"].map(
                function(name) { return findChild(item, name).text })
        }

        function test_figures_data() {
            return [
                { tag: "Chinese", language: 0, rxRate: 1500, txRate: 12, busLoad: 37, rxCount: 1234567, txCount: 999,
                  texts: ["Rx: 1500 帧/s", "Tx: 12 帧/s", "负载: 37%", "接收: 1,234,567", "发送: 999"] },
                { tag: "English", language: 1, rxRate: 1500, txRate: 12, busLoad: 37, rxCount: 1234567, txCount: 999,
                  texts: ["Rx: 1500 fps", "Tx: 12 fps", "Load: 37%", "RX: 1,234,567", "TX: 999"] },
                { tag: "Chinese large totals", language: 0, rxRate: 25000, txRate: 1000, busLoad: 100,
                  rxCount: 1234567890123, txCount: 1000,
                  texts: ["Rx: 25000 帧/s", "Tx: 1000 帧/s", "负载: 100%", "接收: 1,234,567,890,123",
                          "发送: 1,000"] },
                { tag: "English zeros", language: 1, rxRate: 0, txRate: 0, busLoad: 0, rxCount: 0, txCount: 0,
                  texts: ["Rx: 0 fps", "Tx: 0 fps", "Load: 0%", "RX: 0", "TX: 0"] }
            ]
        }

        function test_figures(data) {
            Harness.setLanguage(data.language)
            var stats = UsbBackend.stats
            stats.rxRate = data.rxRate
            stats.txRate = data.txRate
            stats.busLoad = data.busLoad
            stats.rxCount = data.rxCount
            stats.txCount = data.txCount
            compare(texts(metrics), data.texts)
        }

        function test_updates_follow_the_statistics() {
            Harness.setLanguage(0)
            UsbBackend.stats.rxCount = 5
            compare(findChild(metrics, "statusRxCount").text, "接收: 5")
            UsbBackend.stats.rxCount = 12345
            compare(findChild(metrics, "statusRxCount").text, "接收: 12,345")
            UsbBackend.stats.clearData()
            compare(texts(metrics), ["Rx: 0 帧/s", "Tx: 0 帧/s", "负载: 0%", "接收: 0", "发送: 0"])
        }

        function test_colours() {
            verify(Qt.colorEqual(findChild(metrics, "statusRxRate").color, window.rxColor))
            verify(Qt.colorEqual(findChild(metrics, "statusTxRate").color, window.successGreen))
            verify(Qt.colorEqual(findChild(metrics, "statusBusLoad").color, window.textColor))
            compare(findChild(metrics, "statusRxRate").font.pixelSize, 11)
            compare(metrics.spacing, 10)
            compare(metrics.objectName, "statusMetrics")
        }

        function test_without_usb_backend_all_zeros() {
            Harness.setLanguage(0)
            UsbBackend.stats.rxCount = 77
            Harness.hideContextProperty("UsbBackend")
            var item = createTemporaryObject(metricsComponent, window)
            verify(item !== null)
            compare(item.currentStats, null)
            compare(texts(item), ["Rx: 0 帧/s", "Tx: 0 帧/s", "负载: 0%", "接收: 0", "发送: 0"])
            compare(texts(metrics), ["Rx: 0 帧/s", "Tx: 0 帧/s", "负载: 0%", "接收: 0", "发送: 0"],
                    "a bound item follows the removal too")
            Harness.restoreContextProperty("UsbBackend")
        }
    }
}
