<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CoreText</name>
    <message>
        <source>Erase failed : </source>
        <translation>Löschen fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Download failed : </source>
        <translation>Übertragung fehlgeschlagen: </translation>
    </message>
    <message>
        <source>Verify failed : </source>
        <translation>Prüfung fehlgeschlagen: </translation>
    </message>
    <message>
        <source>No devices connected, attach the Quorvex you wish to configure.</source>
        <translation>Kein Gerät angeschlossen, schließen Sie den Quorvex an, den Sie einrichten möchten.</translation>
    </message>
    <message>
        <source>Multiple devices connected, attach only one Quorvex.</source>
        <translation>Mehrere Geräte angeschlossen, schließen Sie nur einen Quorvex an.</translation>
    </message>
    <message>
        <source>The attached Quorvex is not supported by Quorvex Update.</source>
        <translation>Der angeschlossene Quorvex wird von Quorvex Update nicht unterstützt.</translation>
    </message>
    <message>
        <source>Device ready.</source>
        <translation>Gerät bereit.</translation>
    </message>
    <message>
        <source>Erasing memory, do not remove Quorvex</source>
        <translation>Speicher wird gelöscht, Quorvex nicht entfernen</translation>
    </message>
    <message>
        <source>Downloading firmware, do not remove Quorvex</source>
        <translation>Firmware wird übertragen, Quorvex nicht entfernen</translation>
    </message>
    <message>
        <source>Verifying firmware</source>
        <translation>Firmware wird geprüft</translation>
    </message>
    <message>
        <source>Not Installed</source>
        <translation>Nicht installiert</translation>
    </message>
    <message>
        <source>Invalid Firmware Image</source>
        <translation>Ungültiges Firmware-Abbild</translation>
    </message>
    <message>
        <source>Cannot get USB device info list</source>
        <translation>USB-Geräteliste kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>Cannot initialise LibUSB, check that it has been installed.</source>
        <translation>LibUSB kann nicht gestartet werden, prüfen Sie, ob es installiert ist.</translation>
    </message>
    <message>
        <source>Cannot install filter device driver - you must be logged in as an Administrator to do this</source>
        <translation>Filtertreiber kann nicht installiert werden - dazu müssen Sie als Administrator angemeldet sein</translation>
    </message>
    <message>
        <source>Cannot set latency timer</source>
        <translation>Latenz-Timer kann nicht gesetzt werden</translation>
    </message>
    <message>
        <source>Cannot set reset on pipe</source>
        <translation>Pipe kann nicht zurückgesetzt werden</translation>
    </message>
    <message>
        <source>SetupDiCallClassInstaller() failed</source>
        <translation>SetupDiCallClassInstaller() fehlgeschlagen</translation>
    </message>
    <message>
        <source>SetupDiSetClassInstallParams() failed</source>
        <translation>SetupDiSetClassInstallParams() fehlgeschlagen</translation>
    </message>
    <message>
        <source>SetupDiSetDeviceRegistryProperty() failed</source>
        <translation>SetupDiSetDeviceRegistryProperty() fehlgeschlagen</translation>
    </message>
    <message>
        <source>cannot claim USB interface</source>
        <translation>USB-Schnittstelle kann nicht belegt werden</translation>
    </message>
    <message>
        <source>cannot create in overlapped event</source>
        <translation>Ereignis für das Lesen kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>cannot create out overlapped event</source>
        <translation>Ereignis für das Schreiben kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>cannot find WinUSB entry points</source>
        <translation>WinUSB-Funktionen nicht gefunden</translation>
    </message>
    <message>
        <source>cannot get USB descriptors</source>
        <translation>USB-Deskriptoren können nicht gelesen werden</translation>
    </message>
    <message>
        <source>cannot initialise WinUSB interface</source>
        <translation>WinUSB-Schnittstelle kann nicht gestartet werden</translation>
    </message>
    <message>
        <source>cannot load WinUSB library</source>
        <translation>WinUSB-Bibliothek kann nicht geladen werden</translation>
    </message>
    <message>
        <source>cannot open LibUsb driver - try re-connecting the USB device</source>
        <translation>LibUsb-Treiber kann nicht geöffnet werden - stecken Sie das USB-Gerät neu an</translation>
    </message>
    <message>
        <source>cannot open WinUSB device</source>
        <translation>WinUSB-Gerät kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>cannot open device driver</source>
        <translation>Gerätetreiber kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>cannot open device driver: a probe behind an FTDI bridge is reached through its maker&apos;s driver only</source>
        <translation>Gerätetreiber kann nicht geöffnet werden: ein Quorvex hinter einer FTDI-Brücke ist nur über den Treiber des Herstellers erreichbar</translation>
    </message>
    <message>
        <source>cannot purge RX</source>
        <translation>Empfangspuffer kann nicht geleert werden</translation>
    </message>
    <message>
        <source>cannot purge TX</source>
        <translation>Sendepuffer kann nicht geleert werden</translation>
    </message>
    <message>
        <source>cannot set USB configuration</source>
        <translation>USB-Konfiguration kann nicht gesetzt werden</translation>
    </message>
    <message>
        <source>cannot set bit mode</source>
        <translation>Bit-Modus kann nicht gesetzt werden</translation>
    </message>
    <message>
        <source>connect failed</source>
        <translation>Verbindung fehlgeschlagen</translation>
    </message>
    <message>
        <source>connect failed, unexpected tag returned</source>
        <translation>Verbindung fehlgeschlagen, unerwartete Kennung erhalten</translation>
    </message>
    <message>
        <source>connect stopped</source>
        <translation>Verbindung abgebrochen</translation>
    </message>
    <message>
        <source>crc check mismatch</source>
        <translation>Prüfsumme stimmt nicht überein</translation>
    </message>
    <message>
        <source>device already in use</source>
        <translation>Gerät wird bereits verwendet</translation>
    </message>
    <message>
        <source>disconnect failed</source>
        <translation>Trennen fehlgeschlagen</translation>
    </message>
    <message>
        <source>disconnect failed, unexpected tag returned</source>
        <translation>Trennen fehlgeschlagen, unerwartete Kennung erhalten</translation>
    </message>
    <message>
        <source>get loader info failed, unexpected tag returned</source>
        <translation>Lader-Information nicht lesbar, unerwartete Kennung erhalten</translation>
    </message>
    <message>
        <source>hardware error: target JTAG adapter data link read timed out</source>
        <translation>Hardwarefehler: Zeitüberschreitung beim Lesen vom JTAG-Adapter</translation>
    </message>
    <message>
        <source>memory erase failed</source>
        <translation>Speicher löschen fehlgeschlagen</translation>
    </message>
    <message>
        <source>memory erase failed, unexpected tag returned</source>
        <translation>Speicher löschen fehlgeschlagen, unerwartete Kennung erhalten</translation>
    </message>
    <message>
        <source>memory write failed</source>
        <translation>Speicher schreiben fehlgeschlagen</translation>
    </message>
    <message>
        <source>memory write failed, unexpected tag returned</source>
        <translation>Speicher schreiben fehlgeschlagen, unerwartete Kennung erhalten</translation>
    </message>
    <message>
        <source>read operation failed</source>
        <translation>Lesen fehlgeschlagen</translation>
    </message>
    <message>
        <source>read operation failed (GetOverlappedResult)</source>
        <translation>Lesen fehlgeschlagen (GetOverlappedResult)</translation>
    </message>
    <message>
        <source>read operation failed (I/O pending)</source>
        <translation>Lesen fehlgeschlagen (E/A ausstehend)</translation>
    </message>
    <message>
        <source>read operation timed out</source>
        <translation>Zeitüberschreitung beim Lesen</translation>
    </message>
    <message>
        <source>write operation failed</source>
        <translation>Schreiben fehlgeschlagen</translation>
    </message>
    <message>
        <source>write operation timed out</source>
        <translation>Zeitüberschreitung beim Schreiben</translation>
    </message>
    <message>
        <source>write timed out</source>
        <translation>Zeitüberschreitung beim Schreiben</translation>
    </message>
    <message>
        <source>not a readable firmware package</source>
        <translation>kein lesbares Firmware-Paket</translation>
    </message>
    <message>
        <source>the package is not signed</source>
        <translation>das Paket ist nicht signiert</translation>
    </message>
    <message>
        <source>the package&apos;s signature does not match its contents</source>
        <translation>die Signatur des Pakets passt nicht zu seinem Inhalt</translation>
    </message>
    <message>
        <source>the package is signed by a key this program does not trust</source>
        <translation>das Paket ist mit einem Schlüssel signiert, dem dieses Programm nicht vertraut</translation>
    </message>
    <message>
        <source>the package is signed by a revoked key</source>
        <translation>das Paket ist mit einem widerrufenen Schlüssel signiert</translation>
    </message>
    <message>
        <source>the package is for a model this program does not know</source>
        <translation>das Paket ist für ein Modell, das dieses Programm nicht kennt</translation>
    </message>
    <message>
        <source>the package is for another model</source>
        <translation>das Paket ist für ein anderes Modell</translation>
    </message>
    <message>
        <source>the package&apos;s image does not match its manifest</source>
        <translation>das Abbild des Pakets passt nicht zu seinem Manifest</translation>
    </message>
    <message>
        <source>the package&apos;s image does not fit the probe&apos;s memory</source>
        <translation>das Abbild des Pakets passt nicht in den Speicher des Quorvex</translation>
    </message>
    <message>
        <source>the package&apos;s security version is below the model&apos;s floor</source>
        <translation>die Sicherheitsversion des Pakets liegt unter der Mindestversion des Modells</translation>
    </message>
    <message>
        <source>the package needs a newer version of this program</source>
        <translation>das Paket braucht eine neuere Version dieses Programms</translation>
    </message>
    <message>
        <source>the firmware is older than the installed firmware (--allow-older installs it)</source>
        <translation>die Firmware ist älter als die installierte Firmware (--allow-older installiert sie)</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>keine reguläre Datei</translation>
    </message>
    <message>
        <source>the file cannot be read</source>
        <translation>die Datei kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>too large</source>
        <translation>zu groß</translation>
    </message>
    <message>
        <source>not a package archive</source>
        <translation>kein Paketarchiv</translation>
    </message>
    <message>
        <source>a damaged member header</source>
        <translation>ein beschädigter Eintragskopf</translation>
    </message>
    <message>
        <source>a member name with a path</source>
        <translation>ein Eintragsname mit Pfad</translation>
    </message>
    <message>
        <source>an unknown member</source>
        <translation>ein unbekannter Eintrag</translation>
    </message>
    <message>
        <source>a member given twice</source>
        <translation>ein doppelter Eintrag</translation>
    </message>
    <message>
        <source>a missing member</source>
        <translation>ein fehlender Eintrag</translation>
    </message>
    <message>
        <source>the file is cut short</source>
        <translation>die Datei ist zu kurz</translation>
    </message>
    <message>
        <source>data after the archive&apos;s end</source>
        <translation>Daten nach dem Ende des Archivs</translation>
    </message>
    <message>
        <source>a bad manifest</source>
        <translation>ein fehlerhaftes Manifest</translation>
    </message>
    <message>
        <source>an unknown manifest key</source>
        <translation>ein unbekannter Manifest-Schlüssel</translation>
    </message>
    <message>
        <source>the manifest&apos;s sizes are not the members&apos;</source>
        <translation>die Größen im Manifest sind nicht die der Einträge</translation>
    </message>
</context>
<context>
    <name>QuorvexUpdaterWidget</name>
    <message>
        <source>&lt;b&gt;Version: &lt;/b&gt;</source>
        <translation>&lt;b&gt;Version: &lt;/b&gt;</translation>
    </message>
    <message>
        <source>Currently Installed Firmware</source>
        <translation>Installierte Firmware</translation>
    </message>
    <message>
        <source>Install Firmware</source>
        <translation>Firmware installieren</translation>
    </message>
    <message>
        <source>The version description of the firmware currently installed on the Quorvex</source>
        <translation>Die Version der Firmware, die auf dem Quorvex installiert ist</translation>
    </message>
    <message>
        <source>The version description of the currently selected firmware image file</source>
        <translation>Die Version des gewählten Firmware-Abbilds</translation>
    </message>
    <message>
        <source>Release notes</source>
        <translation>Versionshinweise</translation>
    </message>
    <message>
        <source>&amp;Install Firmware</source>
        <translation>Firmware &amp;installieren</translation>
    </message>
    <message>
        <source>Click to download selected firmware image onto Quorvex</source>
        <translation>Klicken, um das gewählte Firmware-Abbild auf den Quorvex zu übertragen</translation>
    </message>
    <message>
        <source>The firmware package the firmware comes from, and the key that signed it</source>
        <translation>Das Firmware-Paket, aus dem die Firmware stammt, und der Schlüssel, der es signiert hat</translation>
    </message>
    <message>
        <source>release key</source>
        <translation>Freigabeschlüssel</translation>
    </message>
    <message>
        <source>test key</source>
        <translation>Testschlüssel</translation>
    </message>
    <message>
        <source>&lt;b&gt;Package:&lt;/b&gt; %1, &lt;b&gt;signed by&lt;/b&gt; %2 (%3)</source>
        <translation>&lt;b&gt;Paket:&lt;/b&gt; %1, &lt;b&gt;signiert von&lt;/b&gt; %2 (%3)</translation>
    </message>
    <message>
        <source>The package&apos;s firmware %1 is older than the installed firmware %2. Install it anyway?</source>
        <translation>Die Firmware %1 des Pakets ist älter als die installierte Firmware %2. Trotzdem installieren?</translation>
    </message>
    <message>
        <source>Older Firmware</source>
        <translation>Ältere Firmware</translation>
    </message>
</context>
<context>
    <name>Updater</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Quorvex Update</source>
        <translation>Quorvex Update</translation>
    </message>
    <message>
        <source>Hardware</source>
        <translation>Hardware</translation>
    </message>
    <message>
        <source>The variant of the currently connected Quorvex</source>
        <translation>Die Variante des angeschlossenen Quorvex</translation>
    </message>
    <message>
        <source>The serial number of the currently connected Quorvex</source>
        <translation>Die Seriennummer des angeschlossenen Quorvex</translation>
    </message>
    <message>
        <source>Firmware</source>
        <translation>Firmware</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>&lt;b&gt;Serial Number:&lt;/b&gt; </source>
        <translation>&lt;b&gt;Seriennummer:&lt;/b&gt; </translation>
    </message>
    <message>
        <source>&lt;b&gt;Variant:&lt;/b&gt; </source>
        <translation>&lt;b&gt;Variante:&lt;/b&gt; </translation>
    </message>
    <message>
        <source>Firmware package %1 not opened: %2</source>
        <translation>Firmware-Paket %1 nicht geöffnet: %2</translation>
    </message>
    <message>
        <source>Firmware package %1 opened: firmware %2 for the %3</source>
        <translation>Firmware-Paket %1 geöffnet: Firmware %2 für den %3</translation>
    </message>
</context>
<context>
    <name>VirtualBench</name>
    <message>
        <source>Quorvex Update - virtual bench</source>
        <translation>Quorvex Update - virtueller Prüfstand</translation>
    </message>
    <message>
        <source>Plug in a virtual probe</source>
        <translation>Virtuellen Quorvex anschließen</translation>
    </message>
    <message>
        <source>Older firmware installed</source>
        <translation>Ältere Firmware installiert</translation>
    </message>
    <message>
        <source>Carried firmware installed</source>
        <translation>Mitgelieferte Firmware installiert</translation>
    </message>
    <message>
        <source>No firmware installed</source>
        <translation>Keine Firmware installiert</translation>
    </message>
    <message>
        <source>Model:</source>
        <translation>Modell:</translation>
    </message>
    <message>
        <source>Serial number:</source>
        <translation>Seriennummer:</translation>
    </message>
    <message>
        <source>Firmware:</source>
        <translation>Firmware:</translation>
    </message>
    <message>
        <source>Plug in</source>
        <translation>Anschließen</translation>
    </message>
    <message>
        <source>Plug in two at once</source>
        <translation>Zwei auf einmal anschließen</translation>
    </message>
    <message>
        <source>Probes on the bench</source>
        <translation>Quorvex auf dem Prüfstand</translation>
    </message>
    <message>
        <source>Unplug</source>
        <translation>Abziehen</translation>
    </message>
    <message>
        <source>Plug back in</source>
        <translation>Wieder anschließen</translation>
    </message>
    <message>
        <source>Faults of the selected probe (arm before Install)</source>
        <translation>Fehler des gewählten Quorvex (vor dem Installieren scharf schalten)</translation>
    </message>
    <message>
        <source>erase</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>write</source>
        <translation>Schreiben</translation>
    </message>
    <message>
        <source>checksum</source>
        <translation>Prüfsumme</translation>
    </message>
    <message>
        <source>disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Arm</source>
        <translation>Scharf schalten</translation>
    </message>
    <message>
        <source>Arm no reply</source>
        <translation>Keine Antwort scharf schalten</translation>
    </message>
    <message>
        <source>No reply to the next:</source>
        <translation>Keine Antwort auf nächstes:</translation>
    </message>
    <message>
        <source>Arm busy forever</source>
        <translation>Dauerhaft belegt scharf schalten</translation>
    </message>
    <message>
        <source>Connect:</source>
        <translation>Verbinden:</translation>
    </message>
    <message>
        <source>Arm corrupt checksum</source>
        <translation>Falsche Prüfsumme scharf schalten</translation>
    </message>
    <message>
        <source>Verify:</source>
        <translation>Prüfen:</translation>
    </message>
    <message>
        <source>Arm unplug</source>
        <translation>Abziehen scharf schalten</translation>
    </message>
    <message>
        <source>Unplug after N requests:</source>
        <translation>Nach N Anfragen abziehen:</translation>
    </message>
    <message>
        <source>Clear faults</source>
        <translation>Fehler löschen</translation>
    </message>
    <message>
        <source>The updater polls this bench every second. A link waits up to 60 s for a reply, and the window takes no input while it installs.</source>
        <translation>Das Programm fragt den Prüfstand jede Sekunde ab. Eine Verbindung wartet bis zu 60 s auf eine Antwort, und das Fenster nimmt während der Installation keine Eingaben an.</translation>
    </message>
    <message>
        <source>Plugged in.</source>
        <translation>Angeschlossen.</translation>
    </message>
    <message>
        <source>Unplugged.</source>
        <translation>Abgezogen.</translation>
    </message>
    <message>
        <source>Plugged back in.</source>
        <translation>Wieder angeschlossen.</translation>
    </message>
    <message>
        <source>Armed: no reply to the next %1 request.</source>
        <translation>Scharf: keine Antwort auf die nächste Anfrage „%1“.</translation>
    </message>
    <message>
        <source>Armed: every connect is answered busy.</source>
        <translation>Scharf: jedes Verbinden wird mit „belegt“ beantwortet.</translation>
    </message>
    <message>
        <source>Armed: the next checksum reply is corrupt.</source>
        <translation>Scharf: die nächste Prüfsummen-Antwort ist falsch.</translation>
    </message>
    <message>
        <source>Armed: the probe unplugs itself after %1 more requests.</source>
        <translation>Scharf: der Quorvex zieht sich nach %1 weiteren Anfragen selbst ab.</translation>
    </message>
    <message>
        <source>Faults cleared.</source>
        <translation>Fehler gelöscht.</translation>
    </message>
    <message>
        <source> (product %1</source>
        <translation> (Produkt %1</translation>
    </message>
    <message>
        <source>, FTDI bridge</source>
        <translation>, FTDI-Brücke</translation>
    </message>
    <message>
        <source>, re-enumerates</source>
        <translation>, meldet sich neu an</translation>
    </message>
    <message>
        <source>Older product %1 (unsupported)</source>
        <translation>Älteres Produkt %1 (nicht unterstützt)</translation>
    </message>
    <message>
        <source>product %1 (unsupported)</source>
        <translation>Produkt %1 (nicht unterstützt)</translation>
    </message>
    <message>
        <source>application running</source>
        <translation>Anwendung läuft</translation>
    </message>
    <message>
        <source>in its loader</source>
        <translation>im Lader</translation>
    </message>
    <message>
        <source>unplugged or re-enumerating</source>
        <translation>abgezogen oder meldet sich neu an</translation>
    </message>
</context>
</TS>
