<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB" sourcelanguage="en_GB">
<context>
    <name></name>
    <message id="nations">
        <source>Nations</source>
        <translation>Nations</translation>
    </message>
    <message id="local_stations">
        <source>Local Stations</source>
        <translation>Local Stations</translation>
    </message>
    <message id="launch_at_login">
        <source>Launch at Login</source>
        <translation>Launch at Login</translation>
    </message>
    <message id="keyboard_shortcuts">
        <source>Keyboard Shortcuts</source>
        <translation>Keyboard Shortcuts</translation>
    </message>
    <message id="hotkey_none">
        <source>None</source>
        <translation>None</translation>
    </message>
    <message id="check_for_updates">
        <source>Check for Updates…</source>
        <translation>Check for Updates…</translation>
    </message>
    <message id="quit">
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
</context>
</TS>
