<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES" sourcelanguage="en_GB">
<context>
    <name></name>
    <message id="nations">
        <source>Nations</source>
        <translation>Naciones</translation>
    </message>
    <message id="local_stations">
        <source>Local Stations</source>
        <translation>Emisoras locales</translation>
    </message>
    <message id="launch_at_login">
        <source>Launch at Login</source>
        <translation>Abrir al iniciar sesión</translation>
    </message>
    <message id="keyboard_shortcuts">
        <source>Keyboard Shortcuts</source>
        <translation>Atajos de teclado</translation>
    </message>
    <message id="hotkey_none">
        <source>None</source>
        <translation>Ninguna emisora</translation>
    </message>
    <message id="check_for_updates">
        <source>Check for Updates…</source>
        <translation>Buscar actualizaciones…</translation>
    </message>
    <message id="quit">
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
</context>
</TS>
