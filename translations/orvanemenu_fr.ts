<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR" sourcelanguage="en_GB">
<context>
    <name></name>
    <message id="nations">
        <source>Nations</source>
        <translation>Nations</translation>
    </message>
    <message id="local_stations">
        <source>Local Stations</source>
        <translation>Stations locales</translation>
    </message>
    <message id="launch_at_login">
        <source>Launch at Login</source>
        <translation>Lancer à l’ouverture de session</translation>
    </message>
    <message id="keyboard_shortcuts">
        <source>Keyboard Shortcuts</source>
        <translation>Raccourcis clavier</translation>
    </message>
    <message id="hotkey_none">
        <source>None</source>
        <translation>Aucune station</translation>
    </message>
    <message id="check_for_updates">
        <source>Check for Updates…</source>
        <translation>Rechercher des mises à jour…</translation>
    </message>
    <message id="quit">
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
</context>
</TS>
