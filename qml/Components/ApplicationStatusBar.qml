import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import brivet
import "../mainwindow.js" as Shell
import "../palette.js" as Palette

// The status bar: the last message, the live figures, the bus parameters and the resize grip.
Rectangle {
    id: statusBar

    required property string message
    required property bool connected
    required property bool english
    // The bus parameters get more room in a wide window.
    required property real windowWidth
    // The platform resizes the window itself (Wayland); the grip then hands the press over.
    required property bool systemWindowOps

    // The grip's press, when the platform resizes the window.
    signal systemResizeRequested()
    // The pointer's offset from the grip's press point: the window's corner follows it.
    signal resizeDragged(real dx, real dy)

    Layout.fillWidth: true
    Layout.preferredHeight: 32
    color: window.titleBarColor

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        spacing: 10

        Text {
            id: statusBarText
            objectName: "statusBarText"
            Layout.fillWidth: true
            Layout.minimumWidth: 60
            text: Shell.statusText(statusBar.message, statusBar.connected,
                                   qsTranslate("Main", "设备已连接"), qsTranslate("Main", "就绪"))
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.small
            color: window.txColor
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter

            MouseArea {
                id: statusHover
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.NoButton
            }
            PlainToolTip {
                objectName: "statusBarToolTip"
                visible: statusHover.containsMouse && statusBarText.text !== ""
                text: statusBarText.text
            }
        }

        StatusMetrics {
            Layout.alignment: Qt.AlignVCenter
        }

        RowLayout {
            objectName: "busParameterGroup"
            visible: statusBar.connected
            spacing: 10

            Text {
                id: busParameterText
                objectName: "busParameterText"
                readonly property int maxWidth: Shell.busParameterMaxWidth(statusBar.windowWidth)
                Layout.preferredWidth: Math.min(implicitWidth, maxWidth)
                Layout.maximumWidth: maxWidth
                text: typeof UsbBackend !== "undefined"
                      ? Shell.busParameterText(UsbBackend.canfdStatusStr, statusBar.english,
                                               qsTranslate("Main", "仲裁 "), qsTranslate("Main", " | 数据 "))
                      : ""
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.small
                color: window.txColor
                elide: Text.ElideRight

                MouseArea {
                    id: busParameterHover
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.NoButton
                }
                PlainToolTip {
                    objectName: "busParameterToolTip"
                    visible: busParameterHover.containsMouse && busParameterText.text !== ""
                    text: busParameterText.text
                }
            }
            Text {
                text: "|"
                font.pixelSize: Palette.fontSize.small
                color: window.txColor
                opacity: 0.3
            }
        }

        Item {
            id: resizeGrip
            objectName: "resizeGrip"
            Layout.preferredWidth: 18
            Layout.fillHeight: true

            Item {
                width: 12
                height: 12
                anchors.centerIn: parent
                Repeater {
                    model: [Qt.point(10, 10), Qt.point(10, 6), Qt.point(6, 10),
                            Qt.point(10, 2), Qt.point(6, 6), Qt.point(2, 10)]
                    delegate: Rectangle {
                        required property point modelData
                        x: modelData.x
                        y: modelData.y
                        width: 2
                        height: 2
                        color: window.txColor
                        opacity: 0.6
                    }
                }
            }

            MouseArea {
                id: gripArea
                objectName: "resizeGripArea"
                property point pressPos: Qt.point(0, 0)
                anchors.fill: parent
                cursorShape: Qt.SizeFDiagCursor
                onPressed: function (mouse) {
                    if (statusBar.systemWindowOps) {
                        statusBar.systemResizeRequested()
                        return
                    }
                    pressPos = Qt.point(mouse.x, mouse.y)
                }
                onPositionChanged: function (mouse) {
                    if (!pressed || statusBar.systemWindowOps)
                        return
                    // The grip moves with the corner, so the pressed point stays under the pointer.
                    statusBar.resizeDragged(mouse.x - pressPos.x, mouse.y - pressPos.y)
                }
            }
        }
    }
}
