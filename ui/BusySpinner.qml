import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import Vexillo

// The busy overlay's spinner: a track and an arc that turns.
BusyIndicator {
    id: spinner
    objectName: "busySpinner"
    // Square: the overlay's slot gives it its side.
    readonly property real side: width
    readonly property real stroke: Math.max(4, side / 24)
    // Shown only with the overlay.
    running: visible
    padding: 0

    contentItem: Item {
        // Drawn in the spinner's own measures: its content fills it (no padding).
        Shape {
            anchors.fill: parent
            layer.enabled: true
            layer.samples: 4
            ShapePath {
                strokeColor: Theme.spinner_track
                strokeWidth: spinner.stroke
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc {
                    centerX: spinner.side / 2
                    centerY: spinner.side / 2
                    radiusX: spinner.side / 2 - spinner.stroke
                    radiusY: spinner.side / 2 - spinner.stroke
                    startAngle: 0
                    sweepAngle: 360
                }
            }
            ShapePath {
                strokeColor: Theme.accent
                strokeWidth: spinner.stroke
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc {
                    centerX: spinner.side / 2
                    centerY: spinner.side / 2
                    radiusX: spinner.side / 2 - spinner.stroke
                    radiusY: spinner.side / 2 - spinner.stroke
                    startAngle: -90
                    sweepAngle: 100
                }
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1100
                loops: Animation.Infinite
                running: spinner.running
            }
        }
    }
}
