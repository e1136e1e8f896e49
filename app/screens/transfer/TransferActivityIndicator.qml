import QtQuick
import Orvane.Panel

// The small activity mark: eight spokes round a 16 by 16 square, turning while running.
// Drawn here rather than by a Controls BusyIndicator, whose styles pad a 16-point indicator down
// to a dot.
Item {
    id: root
    required property PanelPalette pal
    property bool running: true

    implicitWidth: 16
    implicitHeight: 16

    Item {
        id: wheel
        anchors.centerIn: parent
        width: Math.min(root.width, root.height)
        height: width
        Repeater {
            model: 8
            Rectangle {
                required property int index
                x: (wheel.width - width) / 2
                y: 0
                width: Math.max(1.5, wheel.width * 0.14)
                height: wheel.height * 0.3
                radius: width / 2
                antialiasing: true
                color: root.pal.textSecondary
                // The spoke at the head is the darkest; those behind it fade.
                opacity: 1 - index / 8 * 0.8
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: wheel.height / 2
                    angle: -index * 45
                }
            }
        }
        RotationAnimation on rotation {
            running: root.running && root.visible
            from: 0
            to: 360
            duration: 800
            loops: Animation.Infinite
        }
    }
}
