import QtQuick
import "../palette.js" as Palette
import QtQuick.Controls.Basic
import brivet
import "controlfaces.js" as Faces

LocalizedComboBox {
    id: control

    implicitWidth: 160
    implicitHeight: 30
    leftPadding: 6
    rightPadding: 28
    hoverEnabled: true

    // The width that shows the widest entry whole in the current language; a page takes it
    // where its own fixed width is too narrow for a translated entry.
    readonly property real fitWidth: {
        var widest = 0
        var entries = Array.isArray(model) ? model : []
        for (var i = 0; i < entries.length; ++i)
            widest = Math.max(widest, entryMetrics.advanceWidth(optionLabel(String(entries[i]))))
        return Math.ceil(widest) + leftPadding + rightPadding
    }

    FontMetrics {
        id: entryMetrics
        font.pixelSize: Palette.fontSize.body
    }

    contentItem: Text {
        text: control.displayText
        textFormat: Text.PlainText
        font.pixelSize: Palette.fontSize.body
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: Faces.fieldTextColor(control.enabled, window.textColor, window.txColor)
    }

    indicator: Text {
        x: control.width - width - 10
        y: (control.height - height) / 2
        text: "▾"
        font.pixelSize: Palette.fontSize.body
        color: window.txColor
    }

    background: Rectangle {
        radius: Palette.radius.control
        color: window.bgColor
        border.width: 1
        border.color: Faces.fieldBorder(control.visualFocus || control.popup.visible, window.currentTheme,
                                        window.primaryBlue)
    }

    delegate: ItemDelegate {
        id: row

        required property var modelData
        required property int index

        width: control.width
        height: Palette.rowHeight.comboEntry
        highlighted: control.highlightedIndex === index

        contentItem: Text {
            text: control.optionLabel(row.modelData)
            textFormat: Text.PlainText
            font.pixelSize: Palette.fontSize.body
            font.bold: control.currentIndex === row.index
            color: window.textColor
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        background: Rectangle {
            radius: Palette.radius.control
            color: row.highlighted ? Faces.fixedColours(window.currentTheme).highlightRow : "transparent"
        }
    }

    popup: Popup {
        y: control.height + 4
        width: control.width
        height: Faces.comboPopupHeight(control.count, Palette.rowHeight.comboEntry)
        padding: 4

        // Rows exist only while the list is open.
        contentItem: ListView {
            objectName: "comboList"
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollBar.vertical: WorkbenchScrollBar {}
        }

        background: Rectangle {
            radius: Palette.radius.control
            color: window.panelColor
            border.width: 1
            border.color: Faces.restBorder(window.currentTheme)
        }
    }
}
