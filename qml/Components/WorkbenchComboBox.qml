import QtQuick
import QtQuick.Controls

ComboBox {
}
