<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<!-- The words of this desktop for texts that name programs of another one
     or the computer as another desktop would ("Mac": here the "computer"),
     and the singular of the count texts (the caller passes the count).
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
    <message>
        <source>Your Android.
Now part of your Mac.</source>
        <translation>Your Android.
Now part of your computer.</translation>
    </message>
    <message>
        <source>Automatically sync photos and videos from Android directly to your Mac.</source>
        <translation>Automatically sync photos and videos from Android directly to your computer.</translation>
    </message>
    <message>
        <source>Photos sync automatically whenever your phone and Mac are on the same Wi-Fi. Tap **Sync Now** in the Android app to sync right away.</source>
        <translation>Photos sync automatically whenever your phone and computer are on the same Wi-Fi. Tap **Sync Now** in the Android app to sync right away.</translation>
    </message>
    <message>
        <source>The phone will stop syncing until you pair it again. Photos already on this Mac are kept.</source>
        <translation>The phone will stop syncing until you pair it again. Photos already on this computer are kept.</translation>
    </message>
    <message>
        <source>Already on Mac</source>
        <translation>Already on this computer</translation>
    </message>
    <message numerus="yes">
        <source>%lld photos</source>
        <translation>
            <numerusform>%lld photo</numerusform>
            <numerusform>%lld photos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%lld videos</source>
        <translation>
            <numerusform>%lld video</numerusform>
            <numerusform>%lld videos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 items · all on this Mac</source>
        <translation>
            <numerusform>%1 item · all on this computer</numerusform>
            <numerusform>%1 items · all on this computer</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 files at once</source>
        <translation>
            <numerusform>%1 file at once</numerusform>
            <numerusform>%1 files at once</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 · %2 files at once</source>
        <translation>
            <numerusform>%1 · %2 file at once</numerusform>
            <numerusform>%1 · %2 files at once</numerusform>
        </translation>
    </message>
</context>
</TS>
