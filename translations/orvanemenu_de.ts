<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_GB">
<context>
    <name></name>
    <message id="nations">
        <source>Nations</source>
        <translation>Nationen</translation>
    </message>
    <message id="local_stations">
        <source>Local Stations</source>
        <translation>Lokalsender</translation>
    </message>
    <message id="launch_at_login">
        <source>Launch at Login</source>
        <translation>Beim Anmelden starten</translation>
    </message>
    <message id="keyboard_shortcuts">
        <source>Keyboard Shortcuts</source>
        <translation>Tastenkürzel</translation>
    </message>
    <message id="hotkey_none">
        <source>None</source>
        <translation>Kein Sender</translation>
    </message>
    <message id="check_for_updates">
        <source>Check for Updates…</source>
        <translation>Nach Updates suchen …</translation>
    </message>
    <message id="quit">
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
</context>
</TS>
