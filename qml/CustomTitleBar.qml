import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import "titlebar.js" as TitleBar
import "palette.js" as Palette

// The frameless window's top strip: identity, the seven commands and the window buttons.
// It moves the window itself (drag, and a half-screen snap near the left or right edge);
// where the compositor positions windows (Wayland) a press only asks the host to move.
Rectangle {
    id: bar

    required property color titleBarColor
    required property color primaryBlue
    required property color textColor
    required property color successGreen

    signal startMove
    signal minimize
    signal maximize
    signal close
    signal connectClicked
    signal showConnectionHint
    signal importClicked
    signal exportClicked
    signal settingsClicked
    signal viewClicked
    signal themeClicked
    signal helpClicked

    // The platform decides between our own drag and the compositor's move.
    property string platformName: Qt.platform.pluginName
    readonly property bool systemMove: TitleBar.usesSystemMove(platformName)
    property point clickPos: Qt.point(0, 0)
    readonly property color hoverTint: Qt.rgba(textColor.r, textColor.g, textColor.b, 0.1)

    implicitHeight: 48
    color: titleBarColor

    onShowConnectionHint: {
        // Closing first restarts the full timeout of a hint already showing.
        connectionHint.close()
        connectionHint.open()
    }

    component ToolBarButton: Button {
        id: toolButton

        property string iconText
        property color baseTextColor
        property color customTextColor: baseTextColor
        property color hoverTint

        flat: true
        hoverEnabled: true
        implicitHeight: 32
        leftPadding: 10
        rightPadding: 10
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined

        contentItem: Row {
            spacing: 4

            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: toolButton.iconText
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.body
                color: toolButton.customTextColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: toolButton.text
                textFormat: Text.PlainText
                font.pixelSize: Palette.fontSize.field
                color: toolButton.customTextColor
            }
        }

        background: Rectangle {
            radius: Palette.radius.control
            color: toolButton.hovered ? toolButton.hoverTint : "transparent"
        }
    }

    component WindowButton: Button {
        id: windowButton

        property string glyph
        property color baseTextColor
        property color hoverColor
        property color hoverGlyphColor: baseTextColor

        hoverEnabled: true
        implicitWidth: 46
        padding: 0

        contentItem: Text {
            text: windowButton.glyph
            textFormat: Text.PlainText
            font.pixelSize: windowButton.glyph === "☐" ? Palette.fontSize.title : Palette.fontSize.emphasis
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: windowButton.hovered ? windowButton.hoverGlyphColor : windowButton.baseTextColor
        }

        background: Rectangle {
            radius: 0
            color: windowButton.hovered ? windowButton.hoverColor : "transparent"
        }
    }

    // Beneath the buttons: presses on the image, the name and the empty stretches only.
    MouseArea {
        id: dragArea

        objectName: "titleDragArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton

        onPressed: (mouse) => {
            if (bar.systemMove) {
                bar.startMove()
                return
            }
            bar.clickPos = Qt.point(mouse.x, mouse.y)
        }
        onPositionChanged: (mouse) => {
            if (bar.systemMove)
                return
            // Global coordinates keep the move right across screens of different scaling.
            const global = mapToGlobal(mouse.x, mouse.y)
            const position = TitleBar.dragPosition(global.x, global.y, bar.clickPos.x, bar.clickPos.y)
            window.x = position.x
            window.y = position.y
        }
        onReleased: (mouse) => {
            if (bar.systemMove)
                return
            // The screen the platform gave the window after the drag.
            if (dragArea.Screen.width <= 0)
                return
            const global = mapToGlobal(mouse.x, mouse.y)
            const height = TitleBar.snapHeight(dragArea.Screen.desktopAvailableHeight, dragArea.Screen.height)
            const half = TitleBar.snap(global.x, dragArea.Screen.virtualX, dragArea.Screen.virtualY,
                                       dragArea.Screen.width, height, window.minimumWidth,
                                       window.minimumHeight)
            if (half === null)
                return
            window.x = half.x
            window.y = half.y
            window.width = half.width
            window.height = half.height
        }
    }

    Row {
        anchors.fill: parent
        spacing: 0

        Item {
            id: identity

            width: 200
            height: bar.height

            Item {
                id: logoArea

                width: height
                height: parent.height

                Image {
                    id: logo

                    objectName: "titleLogo"
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.margins: 5
                    width: height * 1072 / 1039
                    source: "qrc:/qt/qml/brivet/KVR_CAN_v3.png"
                    sourceClipRect: Qt.rect(91, 107, 1072, 1039)
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    mipmap: true
                }
            }

            Text {
                objectName: "titleName"
                anchors.left: logoArea.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Ostrilo"
                textFormat: Text.PlainText
                color: bar.textColor
                font.pixelSize: Palette.fontSize.emphasis
                font.bold: true
                elide: Text.ElideRight
            }
        }

        Item {
            id: toolSpace

            width: Math.max(0, bar.width - identity.width - windowButtons.width)
            height: bar.height
            clip: true

            Row {
                id: tools

                x: TitleBar.toolBarX(toolSpace.width, width)
                height: parent.height
                spacing: 5

                ToolBarButton {
                    id: connectBtn

                    readonly property bool isConnected: typeof UsbBackend !== "undefined" && UsbBackend !== null
                                                        && UsbBackend.isConnected

                    objectName: "connectBtn"
                    iconText: "🔗"
                    text: isConnected ? qsTr("断开") : qsTr("连接")
                    baseTextColor: bar.textColor
                    customTextColor: isConnected ? Palette.fixed.onAccent : bar.textColor
                    hoverTint: bar.hoverTint
                    background: Rectangle {
                        radius: Palette.radius.control
                        color: connectBtn.isConnected ? Palette.fixed.dangerRed
                                                      : (connectBtn.hovered ? bar.hoverTint : "transparent")
                    }
                    onClicked: {
                        connectionHint.close()
                        bar.connectClicked()
                    }

                    ToolTip {
                        id: connectionHint

                        objectName: "connectionHint"
                        y: parent.height + 6
                        text: qsTr("点击这里连接设备后再发送")
                        timeout: 3000
                    }
                }
                ToolBarButton {
                    objectName: "importBtn"
                    iconText: "📥"
                    text: qsTr("导入")
                    baseTextColor: bar.textColor
                    hoverTint: bar.hoverTint
                    onClicked: bar.importClicked()
                }
                ToolBarButton {
                    objectName: "exportBtn"
                    iconText: "📤"
                    text: qsTr("导出")
                    baseTextColor: bar.textColor
                    hoverTint: bar.hoverTint
                    onClicked: bar.exportClicked()
                }
                ToolBarButton {
                    objectName: "settingsBtn"
                    iconText: "⚙️"
                    text: qsTr("设置")
                    baseTextColor: bar.textColor
                    hoverTint: bar.hoverTint
                    onClicked: bar.settingsClicked()
                }
                ToolBarButton {
                    objectName: "viewBtn"
                    iconText: "🖥️"
                    text: qsTr("视图")
                    baseTextColor: bar.textColor
                    hoverTint: bar.hoverTint
                    onClicked: bar.viewClicked()
                }
                ToolBarButton {
                    objectName: "themeBtn"
                    iconText: "🎨"
                    text: qsTr("风格")
                    baseTextColor: bar.textColor
                    hoverTint: bar.hoverTint
                    onClicked: bar.themeClicked()
                }
                ToolBarButton {
                    objectName: "helpBtn"
                    iconText: "❓"
                    text: qsTr("帮助")
                    baseTextColor: bar.textColor
                    hoverTint: bar.hoverTint
                    onClicked: bar.helpClicked()
                }
            }
        }

        Row {
            id: windowButtons

            height: bar.height
            spacing: 0

            WindowButton {
                objectName: "minimizeBtn"
                height: bar.height
                glyph: "—"
                baseTextColor: bar.textColor
                hoverColor: bar.hoverTint
                onClicked: bar.minimize()
            }
            WindowButton {
                objectName: "maximizeBtn"
                height: bar.height
                glyph: "☐"
                baseTextColor: bar.textColor
                hoverColor: bar.hoverTint
                onClicked: bar.maximize()
            }
            WindowButton {
                objectName: "closeBtn"
                height: bar.height
                glyph: "✕"
                baseTextColor: bar.textColor
                hoverColor: Palette.fixed.closeHover
                hoverGlyphColor: Palette.fixed.onAccent
                onClicked: bar.close()
            }
        }
    }
}
