import QtQuick
import QtQuick.Controls
import QtTest
import brivet
import "../common"

PaletteRoot {
    id: window

    Flickable {
        id: flick
        width: 200
        height: 100
        contentHeight: 1000
        clip: true
        ScrollBar.vertical: WorkbenchScrollBar { id: bar; objectName: "bar" }
        Rectangle { width: 200; height: 1000; color: "transparent" }
    }
    Flickable {
        width: 200
        height: 100
        y: 150
        contentHeight: 50
        ScrollBar.vertical: WorkbenchScrollBar { id: fitting }
    }

    TestCase {
        name: "WorkbenchScrollBar"
        when: windowShown

        function test_fitting_content_hides_the_handle() {
            verify(fitting.size >= 1)
            compare(fitting.contentItem.opacity, 0)
        }

        function test_handle_looks() {
            compare(bar.padding, 2)
            compare(bar.contentItem.implicitWidth, 6)
            compare(bar.contentItem.radius, 3)
            verify(bar.size < 1)
            verify(Qt.colorEqual(bar.contentItem.color, window.txColor))
        }

        function test_dragged_handle_is_blue() {
            var handle = bar.contentItem
            mousePress(handle, handle.width / 2, handle.height / 2)
            verify(bar.pressed)
            verify(Qt.colorEqual(handle.color, window.primaryBlue))
            compare(handle.opacity, 0.7)
            mouseRelease(handle, handle.width / 2, handle.height / 2)
            verify(Qt.colorEqual(handle.color, window.txColor))
        }
    }
}
