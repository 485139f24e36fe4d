<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT" sourcelanguage="en">
<context>
    <name>VornelProcessing</name>
    <message>
        <source> (empty: by position)</source>
        <translation> (vuoto: per posizione)</translation>
    </message>
    <message>
        <source> (polygon layer)</source>
        <translation> (layer di poligoni)</translation>
    </message>
    <message>
        <source> and {} more</source>
        <translation> e altri {}</translation>
    </message>
    <message>
        <source>Basin ID field</source>
        <translation>Campo dell'ID del bacino</translation>
    </message>
    <message>
        <source>Basin polygons with the basin table's columns</source>
        <translation>Poligoni dei bacini con le colonne della tabella dei bacini</translation>
    </message>
    <message>
        <source>Basin table</source>
        <translation>Tabella dei bacini</translation>
    </message>
    <message>
        <source>Basin {} has no cell on the run's grid.</source>
        <translation>Il bacino {} non ha celle sul grid dell'elaborazione.</translation>
    </message>
    <message>
        <source>Basin {}: {} of its {} cells are empty (nulle_uso {}, nulle_permeabilita {}).</source>
        <translation>Bacino {}: {} delle sue {} celle sono vuote (nulle_uso {}, nulle_permeabilita {}).</translation>
    </message>
    <message>
        <source>Basins</source>
        <translation>Bacini</translation>
    </message>
    <message>
        <source>CN</source>
        <translation>CN</translation>
    </message>
    <message>
        <source>CN raster</source>
        <translation>Raster CN</translation>
    </message>
    <message>
        <source>CN raster and basin means</source>
        <translation>Raster CN e CN medio dei bacini</translation>
    </message>
    <message>
        <source>CN table</source>
        <translation>Tabella CN</translation>
    </message>
    <message>
        <source>CN table as a CSV file</source>
        <translation>Tabella CN come file CSV</translation>
    </message>
    <message>
        <source>CN values outside 0 to 100 (land-use code, permeability code, CN): {}</source>
        <translation>valori CN fuori da 0-100 (codice di uso del suolo, codice di permeabilità, CN): {}</translation>
    </message>
    <message>
        <source>CN values that are not finite numbers: {}</source>
        <translation>valori CN che non sono numeri finiti: {}</translation>
    </message>
    <message>
        <source>CRS of the run's grid (empty: the land use's)</source>
        <translation>SR del grid dell'elaborazione (vuoto: quello dell'uso del suolo)</translation>
    </message>
    <message>
        <source>CSV column of the CN</source>
        <translation>Colonna CSV del CN</translation>
    </message>
    <message>
        <source>CSV column of the land-use code</source>
        <translation>Colonna CSV del codice di uso del suolo</translation>
    </message>
    <message>
        <source>CSV column of the permeability code</source>
        <translation>Colonna CSV del codice di permeabilità</translation>
    </message>
    <message>
        <source>CSV files (*.csv *.txt);;All files (*)</source>
        <translation>File CSV (*.csv *.txt);;Tutti i file (*)</translation>
    </message>
    <message>
        <source>Cancelled.</source>
        <translation>Annullato.</translation>
    </message>
    <message>
        <source>Cell size of the run's grid (empty: the land use's)</source>
        <translation>Dimensione della cella del grid dell'elaborazione (vuoto: quella dell'uso del suolo)</translation>
    </message>
    <message>
        <source>Extent of the run's grid (empty: the basins')</source>
        <translation>Estensione del grid dell'elaborazione (vuoto: quella dei bacini)</translation>
    </message>
    <message>
        <source>Feature {} of {} has an invalid geometry: fix it, or set Processing's invalid features filtering to skip or not to check such features.</source>
        <translation>L'elemento {} di {} ha una geometria non valida: correggerla, oppure impostare il filtro degli elementi non validi di Processing perché li salti o non li controlli.</translation>
    </message>
    <message>
        <source>GDAL cannot burn {} onto the run's grid: {}</source>
        <translation>GDAL non può rasterizzare {} sul grid dell'elaborazione: {}</translation>
    </message>
    <message>
        <source>GDAL cannot create the raster {}: {}</source>
        <translation>GDAL non può creare il raster {}: {}</translation>
    </message>
    <message>
        <source>The program's CN grid has more rows than {}.</source>
        <translation>Il grid CN del programma ha più righe di {}.</translation>
    </message>
    <message>
        <source>The program's CN grid does not have {} columns.</source>
        <translation>Il grid CN del programma non ha {} colonne.</translation>
    </message>
    <message>
        <source>The program's CN grid ends at row {} of {}.</source>
        <translation>Il grid CN del programma finisce alla riga {} di {}.</translation>
    </message>
    <message>
        <source>The program's CN grid ends within its header.</source>
        <translation>Il grid CN del programma finisce nella sua intestazione.</translation>
    </message>
    <message>
        <source>The program's CN grid cannot be read from row {}: {}</source>
        <translation>Il grid CN del programma non si può leggere dalla riga {}: {}</translation>
    </message>
    <message>
        <source>The program {} wrote no CN grid.</source>
        <translation>Il programma {} non ha scritto il grid CN.</translation>
    </message>
    <message>
        <source>GDAL cannot read rows {} to {} of {}: {}</source>
        <translation>GDAL non può leggere le righe da {} a {} di {}: {}</translation>
    </message>
    <message>
        <source>GDAL cannot read the program's CN grid: {}</source>
        <translation>GDAL non può leggere il grid CN del programma: {}</translation>
    </message>
    <message>
        <source>GDAL cannot read the raster {}: {}</source>
        <translation>GDAL non può leggere il raster {}: {}</translation>
    </message>
    <message>
        <source>GDAL cannot warp {} onto the run's grid: {}</source>
        <translation>GDAL non può ricampionare {} sul grid dell'elaborazione: {}</translation>
    </message>
    <message>
        <source>GDAL cannot write the CN raster {}: {}</source>
        <translation>GDAL non può scrivere il raster CN {}: {}</translation>
    </message>
    <message>
        <source>Give the CN table either as a matrix or as a CSV file, not both.</source>
        <translation>Indicare la tabella CN come matrice oppure come file CSV, non entrambi.</translation>
    </message>
    <message>
        <source>Give the CN table, as a matrix or as a CSV file.</source>
        <translation>Indicare la tabella CN, come matrice o come file CSV.</translation>
    </message>
    <message>
        <source>Land use</source>
        <translation>Uso del suolo</translation>
    </message>
    <message>
        <source>Land-use code</source>
        <translation>Codice di uso del suolo</translation>
    </message>
    <message>
        <source>Land-use code field</source>
        <translation>Campo del codice di uso del suolo</translation>
    </message>
    <message>
        <source>Leave cells with codes not in the table empty</source>
        <translation>Lasciare vuote le celle con codici assenti dalla tabella</translation>
    </message>
    <message>
        <source>Log files (*.log);;All files (*)</source>
        <translation>File di log (*.log);;Tutti i file (*)</translation>
    </message>
    <message>
        <source>Mode (majority)</source>
        <translation>Moda (maggioranza)</translation>
    </message>
    <message>
        <source>Nearest neighbour</source>
        <translation>Vicino più prossimo</translation>
    </message>
    <message>
        <source>Permeability class</source>
        <translation>Classe di permeabilità</translation>
    </message>
    <message>
        <source>Permeability code</source>
        <translation>Codice di permeabilità</translation>
    </message>
    <message>
        <source>Permeability code field</source>
        <translation>Campo del codice di permeabilità</translation>
    </message>
    <message>
        <source>Resampling of rasters on another grid</source>
        <translation>Ricampionamento dei raster su un altro grid</translation>
    </message>
    <message>
        <source>Run log</source>
        <translation>Log del programma</translation>
    </message>
    <message>
        <source>The CN raster cannot be written as {}: that format does not keep its cells, georeferencing and no-data value in files of its own. Formats that work: {}.</source>
        <translation>Il raster CN non si può scrivere come {}: quel formato non conserva le celle, la georeferenziazione e il valore di no-data in file propri. Formati utilizzabili: {}.</translation>
    </message>
    <message>
        <source>The CN table cannot be used: {}.</source>
        <translation>La tabella CN non può essere usata: {}.</translation>
    </message>
    <message>
        <source>The CN table file cannot be read: {}</source>
        <translation>Il file della tabella CN non può essere letto: {}</translation>
    </message>
    <message>
        <source>The CN table file has no column {!r}; its columns are: {}.</source>
        <translation>Il file della tabella CN non ha la colonna {!r}; le sue colonne sono: {}.</translation>
    </message>
    <message>
        <source>The CN table file has {} fields at {}: its header row has {}.</source>
        <translation>Il file della tabella CN ha {} campi alla {}: la sua riga di intestazione ne ha {}.</translation>
    </message>
    <message>
        <source>The CN table has no rows.</source>
        <translation>La tabella CN non ha righe.</translation>
    </message>
    <message>
        <source>The CN table matrix has {} cells: it needs three per row (land-use code, permeability code, CN).</source>
        <translation>La matrice della tabella CN ha {} celle: ne servono tre per riga (codice di uso del suolo, codice di permeabilità, CN).</translation>
    </message>
    <message>
        <source>The VORNEL program cannot be started: {}</source>
        <translation>Il programma VORNEL non può essere avviato: {}</translation>
    </message>
    <message>
        <source>The basin polygons are made from a polygon basin layer only: none are written for {}.</source>
        <translation>I poligoni dei bacini si ottengono solo da un layer dei bacini di poligoni: non ne sono scritti per {}.</translation>
    </message>
    <message>
        <source>The cell size must be above 0.</source>
        <translation>La dimensione della cella deve essere maggiore di 0.</translation>
    </message>
    <message>
        <source>The grids of {} and {} do not lie over the same cells (they differ at {}): {}.</source>
        <translation>I grid di {} e di {} non coprono le stesse celle (differiscono alla voce {}): {}.</translation>
    </message>
    <message>
        <source>The program stopped: {}.</source>
        <translation>Il programma si è fermato: {}.</translation>
    </message>
    <message>
        <source>The program wrote no run log.</source>
        <translation>Il programma non ha scritto alcun log.</translation>
    </message>
    <message>
        <source>The program {} wrote no vornel.csv: it is too old for this plugin; install a newer VORNEL.</source>
        <translation>Il programma {} non ha scritto vornel.csv: è troppo vecchio per questo plugin; installare un VORNEL più recente.</translation>
    </message>
    <message>
        <source>The program's vornel.csv cannot be read at line {}: {!r}</source>
        <translation>Il file vornel.csv del programma non può essere letto alla riga {}: {!r}</translation>
    </message>
    <message>
        <source>The program's vornel.csv does not start with its header row.</source>
        <translation>Il file vornel.csv del programma non comincia con la sua riga di intestazione.</translation>
    </message>
    <message>
        <source>The raster's data type {} holds no codes.</source>
        <translation>Il tipo di dato {} del raster non contiene codici.</translation>
    </message>
    <message>
        <source>The run log cannot be copied to {}: {}</source>
        <translation>Il log dell'elaborazione non si può copiare in {}: {}</translation>
    </message>
    <message>
        <source>The run log is {}</source>
        <translation>Il log dell'elaborazione è {}</translation>
    </message>
    <message>
        <source>The run's grid is given a CRS ({}), and no layer has one: give the layers their CRS.</source>
        <translation>Al grid dell'elaborazione è dato un SR ({}) e nessun layer ne ha uno: assegnare ai layer il loro SR.</translation>
    </message>
    <message>
        <source>VORNEL Curve Number</source>
        <translation>VORNEL Curve Number</translation>
    </message>
    <message>
        <source>VORNEL ended with status {}: {}</source>
        <translation>VORNEL è terminato con stato {}: {}</translation>
    </message>
    <message>
        <source>a file of the run could not be written in full (a full disk?)</source>
        <translation>un file dell'elaborazione non si è potuto scrivere per intero (disco pieno?)</translation>
    </message>
    <message>
        <source>a grid has a missing or invalid value</source>
        <translation>un grid ha un valore mancante o non valido</translation>
    </message>
    <message>
        <source>a grid header cannot be read</source>
        <translation>l'intestazione di un grid non si può leggere</translation>
    </message>
    <message>
        <source>an item of vornel.dat is missing or not of its kind</source>
        <translation>una voce di vornel.dat manca o non è del suo tipo</translation>
    </message>
    <message>
        <source>codes that are not integers of at most 18 digits: {}</source>
        <translation>codici che non sono interi di al massimo 18 cifre: {}</translation>
    </message>
    <message>
        <source>line {}</source>
        <translation>riga {}</translation>
    </message>
    <message>
        <source>missing pairs (land-use code, permeability code): {}</source>
        <translation>coppie mancanti (codice di uso del suolo, codice di permeabilità): {}</translation>
    </message>
    <message>
        <source>mode</source>
        <translation>moda</translation>
    </message>
    <message>
        <source>nearest</source>
        <translation>vicino più prossimo</translation>
    </message>
    <message>
        <source>pairs given more than once (land-use code, permeability code): {}</source>
        <translation>coppie date più di una volta (codice di uso del suolo, codice di permeabilità): {}</translation>
    </message>
    <message>
        <source>row {}</source>
        <translation>riga {}</translation>
    </message>
    <message>
        <source>the CN grid cannot be created</source>
        <translation>il grid CN non si può creare</translation>
    </message>
    <message>
        <source>the CN grid would overwrite another file of the run</source>
        <translation>il grid CN sovrascriverebbe un altro file dell'elaborazione</translation>
    </message>
    <message>
        <source>the basin grid cannot be opened</source>
        <translation>il grid dei bacini non si può aprire</translation>
    </message>
    <message>
        <source>the land-use grid cannot be opened</source>
        <translation>il grid dell'uso del suolo non si può aprire</translation>
    </message>
    <message>
        <source>the permeability grid cannot be opened</source>
        <translation>il grid della permeabilità non si può aprire</translation>
    </message>
    <message>
        <source>unreadable</source>
        <translation>illeggibile</translation>
    </message>
    <message>
        <source>vornel.dat cannot be opened</source>
        <translation>vornel.dat non si può aprire</translation>
    </message>
    <message>
        <source>{} ({}) has no field {!r}; its fields are: {}.</source>
        <translation>{} ({}) non ha il campo {!r}; i suoi campi sono: {}.</translation>
    </message>
    <message>
        <source>{} ({}) is a polygon layer: give its code field.</source>
        <translation>{} ({}) è un layer di poligoni: indicarne il campo dei codici.</translation>
    </message>
    <message>
        <source>{} ({}) is neither a raster nor a polygon layer.</source>
        <translation>{} ({}) non è né un raster né un layer di poligoni.</translation>
    </message>
    <message>
        <source>{} ({}) is not a raster that GDAL reads (its provider is {}).</source>
        <translation>{} ({}) non è un raster che GDAL legge (il suo provider è {}).</translation>
    </message>
    <message>
        <source>{} code {}: {} cells in basins, not in the CN table</source>
        <translation>{} codice {}: {} celle nei bacini, assente dalla tabella CN</translation>
    </message>
    <message>
        <source>{} does not overlap the run's grid: the grid covers {}, the layer {} (in the grid's CRS).</source>
        <translation>{} non si sovrappone al grid dell'elaborazione: il grid copre {}, il layer {} (nel SR del grid).</translation>
    </message>
    <message>
        <source>{} has cells of {}, and the run's CRS ({}) is in {}: give the run's grid a cell size (CELL_SIZE).</source>
        <translation>{} ha celle di {} e il SR dell'elaborazione ({}) è in {}: indicare una dimensione di cella per il grid dell'elaborazione (CELL_SIZE).</translation>
    </message>
    <message>
        <source>{} has no CRS while another layer has one: give it its CRS.</source>
        <translation>{} non ha un SR mentre un altro layer lo ha: assegnargli il suo SR.</translation>
    </message>
    <message>
        <source>{} holds basin IDs above 9223372036854775807, the largest that the basin table's integer column holds: {}. Renumber the basins.</source>
        <translation>{} contiene ID di bacino oltre 9223372036854775807, il massimo che la colonna intera della tabella dei bacini può contenere: {}. Rinumerare i bacini.</translation>
    </message>
    <message>
        <source>{} is a polygon layer or a raster that is rotated, south up or of cells that are not square: give the run's grid a cell size (CELL_SIZE).</source>
        <translation>{} è un layer di poligoni o un raster ruotato, con il sud in alto o con celle non quadrate: indicare la dimensione della cella del grid dell'elaborazione (CELL_SIZE).</translation>
    </message>
    <message>
        <source>{} × {} cells of {} at ({}, {})</source>
        <translation>{} × {} celle di {} in ({}, {})</translation>
    </message>
    <message>
        <source>{}: QGIS has no transformation from its CRS ({}) to the run's CRS ({}).</source>
        <translation>{}: QGIS non ha una trasformazione dal suo SR ({}) al SR dell'elaborazione ({}).</translation>
    </message>
    <message>
        <source>{}: burnt by cell centre from field {}{}, {} cells under more than one polygon (the last one's value kept)</source>
        <translation>{}: rasterizzato al centro delle celle dal campo {}{}, {} celle sotto più di un poligono (tenuto il valore dell'ultimo)</translation>
    </message>
    <message>
        <source>{}: its extent cannot be reprojected from {} to the run's CRS ({}): {}</source>
        <translation>{}: la sua estensione non si può riproiettare da {} al SR dell'elaborazione ({}): {}</translation>
    </message>
    <message>
        <source>{}: on the run's grid</source>
        <translation>{}: sul grid dell'elaborazione</translation>
    </message>
    <message>
        <source>{}: warped {} → {}, {}</source>
        <translation>{}: ricampionato {} → {}, {}</translation>
    </message>
    <message>
        <source>PATH</source>
        <translation>PATH</translation>
    </message>
    <message>
        <source>Processing options, Providers, VORNEL</source>
        <translation>Opzioni di Processing, Provider, VORNEL</translation>
    </message>
    <message>
        <source>The VORNEL program set in {} is not a file: {}</source>
        <translation>Il programma VORNEL indicato ({}) non è un file: {}</translation>
    </message>
    <message>
        <source>The VORNEL program was not found: the plugin carries programs for Linux and Windows on x86-64 only, not for {}. Build vornel from its sources (cmake --preset default &amp;&amp; cmake --build --preset default --target vornel) and {}.</source>
        <translation>Il programma VORNEL non è stato trovato: il plugin contiene i programmi per Linux e Windows solo su x86-64, non per {}. Compilare vornel dai sorgenti (cmake --preset default &amp;&amp; cmake --build --preset default --target vornel) e {}.</translation>
    </message>
    <message>
        <source>The VORNEL program was not found: this copy of the plugin holds no program ({} is missing: a zip built without programs, or the source tree). Install the plugin's full zip, or {}.</source>
        <translation>Il programma VORNEL non è stato trovato: questa copia del plugin non contiene alcun programma (manca {}: uno zip creato senza programmi, o i sorgenti). Installare lo zip completo del plugin, oppure {}.</translation>
    </message>
    <message>
        <source>The VORNEL program {} cannot run in the plugin's folder (read-only, or mounted noexec)</source>
        <translation>Il programma VORNEL {} non può essere eseguito nella cartella del plugin (in sola lettura, o montata noexec)</translation>
    </message>
    <message>
        <source>VORNEL program (the path of vornel or vornel.exe; the environment variable VORNEL_PROGRAM comes first; empty: the plugin's own, else vornel on PATH)</source>
        <translation>Programma VORNEL (il percorso di vornel o vornel.exe; la variabile d'ambiente VORNEL_PROGRAM ha la precedenza; vuoto: quello del plugin, altrimenti vornel sul PATH)</translation>
    </message>
    <message>
        <source>set its path in the environment variable VORNEL_PROGRAM or in Processing options, Providers, VORNEL, or put vornel (vornel.exe on Windows) on PATH</source>
        <translation>indicarne il percorso nella variabile d'ambiente VORNEL_PROGRAM o in Opzioni di Processing, Provider, VORNEL, oppure mettere vornel (vornel.exe su Windows) sul PATH</translation>
    </message>
    <message>
        <source>the environment variable VORNEL_PROGRAM</source>
        <translation>variabile d'ambiente VORNEL_PROGRAM</translation>
    </message>
    <message>
        <source>the plugin's bin/{}</source>
        <translation>bin/{} del plugin</translation>
    </message>
    <message>
        <source>{}, and it cannot be copied to {}: {}</source>
        <translation>{}, e non può essere copiato in {}: {}</translation>
    </message>
    <message>
        <source>{}, copied into the QGIS profile's folder</source>
        <translation>{}, copiato nella cartella del profilo QGIS</translation>
    </message>
    <message>
        <source>{}, nor in the QGIS profile's folder, as {}: set a program that can run in the environment variable VORNEL_PROGRAM or in Processing options, Providers, VORNEL, or put vornel on PATH.</source>
        <translation>{}, né nella cartella del profilo QGIS, come {}: indicare un programma eseguibile nella variabile d'ambiente VORNEL_PROGRAM o in Opzioni di Processing, Provider, VORNEL, oppure mettere vornel sul PATH.</translation>
    </message>
    <message>
        <source> of its file</source>
        <translation> del suo file</translation>
    </message>
    <message>
        <source>{} holds no basin: none of its cells has a basin ID (a positive value that is not no-data), so no cell would get a CN.</source>
        <translation>{} non contiene bacini: nessuna sua cella ha un ID di bacino (un valore positivo che non sia no-data), quindi nessuna cella avrebbe un CN.</translation>
    </message>
    <message>
        <source>The run's grid: {} × {} cells of {}, over {}.</source>
        <translation>Il grid dell'elaborazione: {} × {} celle di {}, su {}.</translation>
    </message>
    <message>
        <source>the extent given</source>
        <translation>l'estensione data</translation>
    </message>
    <message>
        <source>the basins' extent</source>
        <translation>l'estensione dei bacini</translation>
    </message>
    <message>
        <source>It reaches beyond {}: its cells there are null (nulle_uso).</source>
        <translation>Si estende oltre {}: le sue celle lì sono nulle (nulle_uso).</translation>
    </message>
    <message>
        <source>{}: on the run's cells, read as a window of its own</source>
        <translation>{}: sulle celle dell'elaborazione, letto come una sua finestra</translation>
    </message>
    <message>
        <source>The VORNEL program {} is too old for this plugin: it does not answer --version, as programs before {} do not. Install the plugin's full zip, or a program of version {} or later.</source>
        <translation>Il programma VORNEL {} è troppo vecchio per questo plugin: non risponde a --version, come i programmi precedenti alla versione {}. Installare lo zip completo del plugin, o un programma della versione {} o successiva.</translation>
    </message>
    <message>
        <source>The VORNEL program {} is version {}, older than this plugin ({}). Install the plugin's full zip, or a program of version {} or later.</source>
        <translation>Il programma VORNEL {} è della versione {}, precedente a questo plugin ({}). Installare lo zip completo del plugin, o un programma della versione {} o successiva.</translation>
    </message>
    <message>
        <source>Give the CN table these codes, or set "{}" (LEAVE_MISSING_CODES_EMPTY) to leave their cells empty.</source>
        <translation>Aggiungere questi codici alla tabella CN, o attivare "{}" (LEAVE_MISSING_CODES_EMPTY) per lasciarne vuote le celle.</translation>
    </message>
    <message>
        <source>No cell of the run's grid lies in a basin of {}: no cell would get a CN.</source>
        <translation>Nessuna cella del grid dell'elaborazione cade in un bacino di {}: nessuna cella avrebbe un CN.</translation>
    </message>
    <message>
        <source>None of the codes of {} in the basins is in the CN table, and "{}" (LEAVE_MISSING_CODES_EMPTY) leaves all their cells empty: no cell would get a CN.</source>
        <translation>Nessuno dei codici di {} nei bacini è nella tabella CN, e "{}" (LEAVE_MISSING_CODES_EMPTY) ne lascia vuote tutte le celle: nessuna cella avrebbe un CN.</translation>
    </message>
    <message>
        <source>The basin table {} cannot be written: {}</source>
        <translation>La tabella dei bacini {} non si può scrivere: {}</translation>
    </message>
    <message>
        <source>The codes of {} and of {} that the CN table holds never lie in the same cell of a basin: no cell would get a CN.</source>
        <translation>I codici di {} e di {} presenti nella tabella CN non cadono mai nella stessa cella di un bacino: nessuna cella avrebbe un CN.</translation>
    </message>
    <message>
        <source>The folder of {} does not exist: {}</source>
        <translation>La cartella di {} non esiste: {}</translation>
    </message>
    <message>
        <source>{} and {} name the same file: {}</source>
        <translation>{} e {} indicano lo stesso file: {}</translation>
    </message>
    <message>
        <source>{} cannot be written in {}: {}</source>
        <translation>{} non si può scrivere in {}: {}</translation>
    </message>
    <message>
        <source>{} is no-data in all the {} cells of the basins: no cell would get a CN.</source>
        <translation>{} è no-data in tutte le {} celle dei bacini: nessuna cella avrebbe un CN.</translation>
    </message>
    <message>
        <source>{} names a folder, not a file: {}</source>
        <translation>{} indica una cartella, non un file: {}</translation>
    </message>
    <message>
        <source>{} would replace the file of {}: {}</source>
        <translation>{} sostituirebbe il file di {}: {}</translation>
    </message>
    <message>
        <source>The program's run log ends with:</source>
        <translation>Il log dell'elaborazione del programma termina con:</translation>
    </message>
    <message>
        <source>(the table has {}: codes match exactly, letter case and spaces included)</source>
        <translation>(la tabella ha {}: i codici devono coincidere esattamente, maiuscole, minuscole e spazi compresi)</translation>
    </message>
    <message>
        <source>A CN with a decimal comma (72,5) needs the fields separated by ';', as a spreadsheet set to Italian saves them; with ',' write 72.5.</source>
        <translation>Un CN con la virgola decimale (72,5) richiede i campi separati da ';', come li salva un foglio di calcolo in italiano; con ',' scrivere 72.5.</translation>
    </message>
    <message>
        <source>The run's grid is in a geographic CRS ({}): the basin table's area is in square degrees. Give TARGET_CRS a projected CRS (and CELL_SIZE) for square metres.</source>
        <translation>Il grid dell'elaborazione è in un SR geografico ({}): l'area della tabella dei bacini è in gradi quadrati. Indicare in TARGET_CRS un SR proiettato (e CELL_SIZE) per averla in metri quadrati.</translation>
    </message>
    <message>
        <source>{} ({}) has no features.</source>
        <translation>{} ({}) non ha elementi.</translation>
    </message>
    <message>
        <source>{} cannot be replaced: {} (is it open in another program?)</source>
        <translation>{} non si può sostituire: {} (è aperto in un altro programma?)</translation>
    </message>
    <message>
        <source>Runs VORNEL on three layers: land use, permeability class and basins, each a raster (band 1) or a polygon layer with its code field. The CN table gives a CN from 0 to 100 for every pair of a land-use code and a permeability code, as a matrix or as a CSV file with a header row (the columns chosen by name, by default the first three; separated by ',' or ';'; with ';' a decimal comma is accepted). Codes are integers of up to 18 digits (111.0 is 111) or, for polygon fields, text (A, A/D); the table must hold every pair of its codes exactly once.

The run's grid has the land-use raster's cells, or the cell size and CRS given, over the basins' extent (of their polygons, or of the raster's cells with a basin ID) or the extent given; it is not clipped to the land use, whose cells beyond it are null. Every layer on other cells is warped (nearest neighbour or mode) onto it, or burnt by cell centre, by GDAL from the file where GDAL opens it. A code of a cell in a basin that the table lacks stops the run, unless such cells are to be left empty. The basin table has one row per basin ID present, in ascending order. The outputs are the CN raster, the basin table (vornel.csv's columns), the basin polygons with those columns (for a polygon basin layer) and the program's run log.

With a storm depth, the program also computes each basin's runoff by the SCS method (the basin table's runoff columns: the lumped runoff of the mean CN and the distributed runoff of the cells, the CN that gives it and the volume), under the antecedent runoff condition chosen (Chow et al., 1988) and the initial abstraction ratio (0.05: each CN converted as Hawkins et al., 2002), and the runoff raster in mm.

The program is the one named by the environment variable VORNEL_PROGRAM, or set in Processing options, Providers, VORNEL, or else the plugin's own, or else vornel on PATH. It runs in a temporary folder, which is removed afterwards; on Linux the grids go through named pipes there, elsewhere they need about four ASCII grids' worth of disk space (a few bytes per cell each).</source>
        <translation>Esegue VORNEL su tre layer: uso del suolo, classe di permeabilità e bacini, ciascuno un raster (banda 1) o un layer di poligoni con il suo campo dei codici. La tabella CN dà un CN da 0 a 100 per ogni coppia di un codice di uso del suolo e di un codice di permeabilità, come matrice o come file CSV con una riga di intestazione (le colonne scelte per nome, in mancanza le prime tre; separate da ',' o ';'; con ';' è accettata la virgola decimale). I codici sono interi fino a 18 cifre (111.0 vale 111) o, per i campi dei poligoni, testi (A, A/D); la tabella deve contenere ogni coppia dei suoi codici esattamente una volta.

Il grid dell'elaborazione ha le celle del raster di uso del suolo, o la dimensione della cella e il SR dati, sull'estensione dei bacini (dei loro poligoni, o delle celle del raster con un ID di bacino) o su quella data; non è ritagliato sull'uso del suolo, le cui celle oltre esso sono nulle. Ogni layer su altre celle vi è ricampionato (vicino più prossimo o moda), o rasterizzato al centro delle celle, da GDAL dal file dove GDAL lo apre. Un codice di una cella in un bacino che la tabella non contiene ferma l'elaborazione, a meno che tali celle non vadano lasciate vuote. La tabella dei bacini ha una riga per ogni ID di bacino presente, in ordine crescente. I risultati sono il raster CN, la tabella dei bacini (le colonne di vornel.csv), i poligoni dei bacini con quelle colonne (per un layer dei bacini di poligoni) e il log dell'elaborazione del programma.

Con un'altezza di pioggia, il programma calcola anche il deflusso di ogni bacino con il metodo SCS (le colonne del deflusso della tabella dei bacini: il deflusso concentrato del CN medio e quello distribuito delle celle, il CN che lo dà e il volume), nella condizione di umidità antecedente scelta (Chow et al., 1988) e con il rapporto di perdita iniziale scelto (0.05: ogni CN convertito come in Hawkins et al., 2002), e il raster del deflusso in mm.

Il programma è quello indicato dalla variabile d'ambiente VORNEL_PROGRAM, o in Opzioni di Processing, Provider, VORNEL, altrimenti quello del plugin, altrimenti vornel sul PATH. Viene eseguito in una cartella temporanea, poi rimossa; su Linux i grid vi passano per pipe con nome, altrove richiedono lo spazio di circa quattro grid ASCII (pochi byte per cella ciascuno).</translation>
    </message>
    <message>
        <source>Running {} (from {}){}</source>
        <translation>Esecuzione di {} ({}){}</translation>
    </message>
    <message>
        <source>0.05 (each CN converted)</source>
        <translation>0.05 (ogni CN convertito)</translation>
    </message>
    <message>
        <source>0.2 (the table's)</source>
        <translation>0.2 (quello della tabella)</translation>
    </message>
    <message>
        <source>Antecedent runoff condition</source>
        <translation>Condizione di umidità antecedente</translation>
    </message>
    <message>
        <source>I (dry)</source>
        <translation>I (secca)</translation>
    </message>
    <message>
        <source>II (average, the table's)</source>
        <translation>II (media, quella della tabella)</translation>
    </message>
    <message>
        <source>III (wet)</source>
        <translation>III (umida)</translation>
    </message>
    <message>
        <source>Initial abstraction ratio Ia/S</source>
        <translation>Rapporto di perdita iniziale Ia/S</translation>
    </message>
    <message>
        <source>Land-use code {}: CN {} for soil group {} is below CN {} for soil group {}; the CN grows from A to D.</source>
        <translation>Codice di uso del suolo {}: il CN {} del gruppo di suolo {} è minore del CN {} del gruppo di suolo {}; il CN cresce da A a D.</translation>
    </message>
    <message>
        <source>Runoff raster (mm)</source>
        <translation>Raster del deflusso (mm)</translation>
    </message>
    <message>
        <source>Storm depth in mm (empty: no runoff)</source>
        <translation>Altezza di pioggia in mm (vuoto: nessun deflusso)</translation>
    </message>
    <message>
        <source>The CN table gives CN 0, no runoff at any storm (often a stand-in for "no value"), to: {}.</source>
        <translation>La tabella CN dà CN 0, nessun deflusso con qualsiasi pioggia (spesso sta per "nessun valore"), a: {}.</translation>
    </message>
    <message>
        <source>The program's runoff grid cannot be read: {}</source>
        <translation>Il grid del deflusso del programma non si legge: {}</translation>
    </message>
    <message>
        <source>The run's grid is in a geographic CRS ({}): the basin table's area is in square degrees and its volume_m3 in mm / 1000 x square degrees. Give TARGET_CRS a projected CRS (and CELL_SIZE) for square and cubic metres.</source>
        <translation>Il grid dell'elaborazione è in un SR geografico ({}): l'area della tabella dei bacini è in gradi quadrati e il suo volume_m3 in mm / 1000 x gradi quadrati. Dare a TARGET_CRS un SR proiettato (e CELL_SIZE) per metri quadrati e cubi.</translation>
    </message>
    <message>
        <source>The runoff raster needs a storm depth (STORM_DEPTH).</source>
        <translation>Il raster del deflusso richiede un'altezza di pioggia (STORM_DEPTH).</translation>
    </message>
    <message>
        <source>The storm depth must be above 0 mm.</source>
        <translation>L'altezza di pioggia deve essere maggiore di 0 mm.</translation>
    </message>
</context>
</TS>
