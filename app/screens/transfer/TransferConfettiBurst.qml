import QtQuick
import QtQuick.Particles
import Orvane.Panel

// One burst of confetti from the bottom centre, when the trigger says so; takes no input.
Item {
    id: root
    objectName: "confetti"
    clip: true
    enabled: false

    readonly property var colors: ["#26ccff", "#a25afd", "#ff5e7e", "#88ff5a", "#fcff42", "#ffa62d", "#ff36ff"]

    ConfettiTrigger {
        id: trigger
        onBurst: {
            for (let i = 0; i < emitters.count; ++i)
                emitters.itemAt(i).pulse(90)
        }
    }
    onWidthChanged: trigger.layout(width, height)
    onHeightChanged: trigger.layout(width, height)
    Component.onCompleted: trigger.layout(width, height)

    ParticleSystem { id: particles; anchors.fill: parent }

    Repeater {
        model: root.colors
        ImageParticle {
            required property string modelData
            required property int index
            system: particles
            groups: ["piece" + index]
            source: "qrc:/qt/qml/Orvane/Panel/confetti.piece.svg"
            color: modelData
            rotationVelocity: 172
            rotationVelocityVariation: 229
        }
    }
    Repeater {
        id: emitters
        model: root.colors.length
        Emitter {
            required property int index
            system: particles
            group: "piece" + index
            x: root.width / 2
            y: root.height
            width: 1
            height: 1
            enabled: false
            emitRate: 20
            lifeSpan: 1800
            lifeSpanVariation: 600
            size: 2.75 * 5 / 3
            sizeVariation: 5 / 3
            velocity: AngleDirection { angle: -90; angleVariation: 45; magnitude: 240; magnitudeVariation: 85 }
        }
    }
    Gravity { system: particles; angle: 90; magnitude: 120 }
    // Each piece loses half its opacity a second.
    Affector {
        system: particles
        onAffectParticles: (affected, dt) => {
            for (const piece of affected) {
                piece.alpha = Math.max(0, piece.alpha - 0.5 * dt)
                piece.update = true
            }
        }
    }
}
