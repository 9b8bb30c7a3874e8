import QtQuick
import QtQuick.Controls.Basic

// A list of untranslated source texts shown in the interface language: currentText and
// currentIndex stay the stored texts, only what is drawn goes through the translator.
ComboBox {
    id: control

    property string translationContext: ""

    function optionLabel(value) {
        return translationContext.length > 0 ? qsTranslate(translationContext, value) : value
    }

    displayText: optionLabel(currentText)

    delegate: ItemDelegate {
        required property int index

        width: control.width
        text: control.optionLabel(control.textAt(index))
        font: control.font
        highlighted: control.highlightedIndex === index
    }
}
