<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<!-- The words of this desktop for texts that name programs of another one.
     PlatformWords looks every key up here whatever view asks for it. -->
<context>
    <name>Platform</name>
    <message>
        <source>Show in Finder</source>
        <translation>Show in Files</translation>
    </message>
    <message>
        <source>Show Logs in Finder</source>
        <translation>Show Logs in Files</translation>
    </message>
    <message>
        <source>Apple Photos</source>
        <translation>Photos Library</translation>
    </message>
    <message>
        <source>No phones are paired yet. Open Tavro from the menu bar to connect one.</source>
        <translation>No phones are paired yet. Open Tavro from the system tray to connect one.</translation>
    </message>
    <message>
        <source>Your photos will now sync automatically. Tavro lives in the menu bar.</source>
        <translation>Your photos will now sync automatically. Tavro lives in the system tray.</translation>
    </message>
</context>
</TS>
