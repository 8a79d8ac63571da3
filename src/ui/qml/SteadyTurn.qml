import QtQuick

// Turns target at a steady speed, one step per tick rather than one per
// frame. An animator draws as many frames as the display takes, and where
// a swap does not wait for the display (software rendering, a virtual
// machine, no vsync) that is hundreds a second: cores taken from the very
// sync the turn shows.
Timer {
    required property Item target
    property int period: 1600 // one turn, in milliseconds

    interval: 33 // about 30 steps a second
    repeat: true
    triggeredOnStart: true
    onTriggered: target.rotation = (Date.now() % period) * 360 / period
}
