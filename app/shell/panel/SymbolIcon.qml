import QtQuick
import QtQuick.Layouts
import Orvane.Panel

// One of our symbols at `size`, tinted with `color`.
Image {
    required property string name
    property color color: "black"
    property real size: 15

    width: size
    height: size
    // In a layout: the symbol's size, not the implicit size (the doubled source size).
    Layout.preferredWidth: size
    Layout.preferredHeight: size
    sourceSize: Qt.size(Math.ceil(size * 2), Math.ceil(size * 2))
    source: "image://symbol/" + name + "/" + color.toString().substring(1)
    fillMode: Image.PreserveAspectFit
    smooth: true
    asynchronous: false
}
