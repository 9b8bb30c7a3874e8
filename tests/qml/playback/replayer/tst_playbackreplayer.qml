import QtQuick
import QtTest
import brivet
import "../../common"

// The playback page over the real replayer playing small BRVT files written by the test,
// and over no replayer at all. Every wait is bounded and checked; nothing depends on how
// long a playback takes.
PaletteRoot {
    id: window

    width: 1000
    height: 640

    Component {
        id: pageComponent

        PlaybackView {
            width: window.width
            height: window.height
        }
    }

    TestCase {
        name: "PlaybackReplayer"
        when: windowShown

        property var page: null

        function init() {
            UsbBackend.useRealReplayer()
            UsbBackend.clearWarnings()
            page = createTemporaryObject(pageComponent, window)
            verify(page !== null)
        }

        function cleanup() {
            // Let a running task end before its replayer goes.
            if (UsbBackend.replayer !== null && page !== null && page.isPlaying) {
                mouseClick(item("stopButton"))
                waitIdleAndFinished()
            }
            compare(UsbBackend.warnings, [])
        }

        function item(name) {
            const found = findChild(page, name)
            verify(found !== null, "no item " + name)
            return found
        }

        function lastCell(list, column) {
            tryVerify(function () { return list.itemAtIndex(list.count - 1) !== null })
            return findChild(list.itemAtIndex(list.count - 1), "playbackCell" + column).text
        }

        SignalSpy {
            id: finishedSpy
            target: UsbBackend.replayer
            signalName: "playbackFinished"
        }

        function waitIdleAndFinished() {
            tryVerify(function () { return !page.isPlaying }, 20000, "the page returns to idle")
        }

        function test_plays_data() {
            return [
                { tag: "five frames", name: "five.brvt", stamps: [0, 1000, 2000, 3000, 4000] },
                { tag: "same timestamps", name: "same.brvt", stamps: [5000, 5000, 5000] },
                { tag: "blanks, # and non-ASCII in the name", name: "a b#1 数据.brvt", stamps: [0, 500, 1500] },
                { tag: "no frames", name: "empty.brvt", stamps: [] }
            ]
        }

        // A complete run: rows, progress N / N and the buttons back to idle, from the replayer's
        // own end signal.
        function test_plays(data) {
            const url = UsbBackend.writeTrace(data.name, data.stamps)
            verify(url.length > 0)
            page.acceptFile(url)
            compare(item("fileField").text, url)
            finishedSpy.clear()
            mouseClick(item("playButton"))
            verify(page.isPlaying, "the real replayer accepted the start")
            finishedSpy.wait(20000)
            compare(finishedSpy.count, 1)
            compare(page.isPlaying, false)
            compare(page.isPaused, false)
            const n = data.stamps.length
            const list = item("playbackTraceTable")
            tryCompare(list, "count", n)
            compare(item("progressText").text, "进度: " + n + " / " + n + " 帧")
            if (n > 0)
                compare(lastCell(list, 3), "0X" + (0x100 + n - 1).toString(16).toUpperCase())
            verify(item("playButton").enabled)
            verify(!item("stopButton").enabled)
        }

        // A long gap holds the task: pause, resume and stop act on the real replayer; the rows
        // played stay after the stop, a Play right after the stop is refused until the end
        // handler has run, and the next start clears the list first.
        function test_pauseResumeStopAndRestart() {
            const url = UsbBackend.writeTrace("gap.brvt", [0, 1000, 3600000000])
            page.acceptFile(url)
            mouseClick(item("playButton"))
            verify(page.isPlaying)
            const list = item("playbackTraceTable")
            // The two frames before the gap are flushed before the wait.
            tryCompare(list, "count", 2, 20000)
            tryCompare(item("progressText"), "text", "进度: 2 / 3 帧", 20000)

            mouseClick(item("pauseButton"))
            verify(page.isPaused)
            compare(item("playButton").text, "▶ 继续")
            mouseClick(item("playButton"))
            verify(page.isPlaying && !page.isPaused)

            finishedSpy.clear()
            mouseClick(item("stopButton"))
            compare(page.isPlaying, false)
            // Before the end handler has run the replayer refuses, and the page stays idle.
            if (finishedSpy.count === 0) {
                mouseClick(item("playButton"))
                compare(page.isPlaying, false)
            }
            finishedSpy.wait(20000)
            compare(list.count, 2)

            // Now the replayer takes the start; the list is cleared before the first batch.
            const other = UsbBackend.writeTrace("one.brvt", [0])
            page.acceptFile(other)
            finishedSpy.clear()
            mouseClick(item("playButton"))
            verify(page.isPlaying)
            finishedSpy.wait(20000)
            tryCompare(list, "count", 1)
            compare(lastCell(list, 3), "0X100")
            compare(item("progressText").text, "进度: 1 / 1 帧")
        }

        // Choosing another file while playing stops the task; the flags follow the end signal.
        function test_newFileWhilePlaying() {
            page.acceptFile(UsbBackend.writeTrace("long.brvt", [0, 3600000000]))
            mouseClick(item("playButton"))
            verify(page.isPlaying)
            tryCompare(item("playbackTraceTable"), "count", 1, 20000)
            finishedSpy.clear()
            page.acceptFile(UsbBackend.writeTrace("next.brvt", [0]))
            finishedSpy.wait(20000)
            compare(page.isPlaying, false)
            verify(item("playButton").enabled)
        }

        // A file the reader refuses: the start is accepted, the read fails, the page returns
        // to idle and the played rows of before stay.
        function test_unreadableFile() {
            page.acceptFile(UsbBackend.writeTrace("ok.brvt", [0, 1000]))
            finishedSpy.clear()
            mouseClick(item("playButton"))
            finishedSpy.wait(20000)
            const list = item("playbackTraceTable")
            tryCompare(list, "count", 2)
            page.acceptFile(Qt.resolvedUrl("missing-file.brvt"))
            finishedSpy.clear()
            mouseClick(item("playButton"))
            verify(page.isPlaying)
            finishedSpy.wait(20000)
            compare(page.isPlaying, false)
            // The previous file's frames do not stay under the new name; the page says why.
            tryCompare(list, "count", 0)
            verify(item("playbackOutcome").visible)
            verify(item("playbackOutcome").text.length > 0)
        }

        // Unsupported suffix: refused at once, the page never leaves idle.
        function test_refusedSuffix() {
            page.acceptFile("file:///tmp/trace.txt")
            mouseClick(item("playButton"))
            compare(page.isPlaying, false)
            verify(item("playButton").enabled)
        }

        // Without a replayer the list has no model, the controls do nothing and the engine
        // reports no warning.
        function test_withoutReplayer() {
            UsbBackend.useNoReplayer()
            const bare = createTemporaryObject(pageComponent, window)
            verify(bare !== null)
            const list = findChild(bare, "playbackTraceTable")
            compare(list.model, null)
            compare(list.count, 0)
            bare.acceptFile("file:///tmp/a.brvt")
            mouseClick(findChild(bare, "playButton"))
            compare(bare.isPlaying, false)
            findChild(bare, "speedBox").currentIndex = 3
            compare(findChild(bare, "speedBox").displayText, "2 倍速")
            waitForRendering(bare)
            compare(UsbBackend.warnings, [])
            // The page that was built over the replayer lets go of it as well.
            compare(item("playbackTraceTable").model, null)
        }
    }
}
