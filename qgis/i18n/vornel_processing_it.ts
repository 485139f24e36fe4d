<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT" sourcelanguage="en">
<context>
    <name>VornelProcessing</name>
    <message>
        <source> and {} more</source>
        <translation> e altri {}</translation>
    </message>
    <message>
        <source>Basin table</source>
        <translation>Tabella dei bacini</translation>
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
        <source>CN values that are not finite numbers: {}</source>
        <translation>valori CN che non sono numeri finiti: {}</translation>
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
        <source>Log files (*.log);;All files (*)</source>
        <translation>File di log (*.log);;Tutti i file (*)</translation>
    </message>
    <message>
        <source>Number of basins (empty: the basin layer's largest value)</source>
        <translation>Numero dei bacini (vuoto: il valore massimo del layer dei bacini)</translation>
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
        <source>Run log</source>
        <translation>Log del programma</translation>
    </message>
    <message>
        <source>Running {}</source>
        <translation>Esecuzione di {}</translation>
    </message>
    <message>
        <source>Runs VORNEL on three raster layers (band 1 of each): land use, permeability class and basins. The CN table gives a CN for every pair of a land-use code and a permeability code, as a matrix or as a CSV file with a header row and the columns land-use code, permeability code, CN (separated by ',' or ';'; with ';' a decimal comma is accepted). Codes are integers of any sign, of up to 18 digits; the table must hold every pair of its codes exactly once. A cell whose code is not in the table is null.

The number of basins is by default the basin layer's largest value. The outputs are the CN raster (the land-use layer's CRS), the basin table (vornel.csv's columns) and the program's run log.

The program is the one set in Processing options, Providers, VORNEL, or else vornel on PATH. It runs in a temporary folder, which needs about four ASCII grids' worth of disk space (a few bytes per cell each) and is removed afterwards.</source>
        <translation>Esegue VORNEL su tre layer raster (la banda 1 di ciascuno): uso del suolo, classe di permeabilità e bacini. La tabella CN dà un CN per ogni coppia di un codice di uso del suolo e un codice di permeabilità, come matrice o come file CSV con una riga di intestazione e le colonne codice di uso del suolo, codice di permeabilità, CN (separate da ',' o da ';'; con ';' è ammessa la virgola decimale). I codici sono interi di qualsiasi segno, fino a 18 cifre; la tabella deve contenere ogni coppia dei suoi codici esattamente una volta. Una cella il cui codice non è nella tabella è nulla.

Il numero dei bacini è per difetto il valore massimo del layer dei bacini. I risultati sono il raster CN (nel SR del layer di uso del suolo), la tabella dei bacini (le colonne di vornel.csv) e il log del programma.

Il programma è quello indicato in Opzioni di Processing, Provider, VORNEL, oppure vornel nel PATH. Viene eseguito in una cartella temporanea, che richiede lo spazio su disco di circa quattro grid ASCII (alcuni byte per cella ciascuno) e viene rimossa alla fine.</translation>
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
        <source>The CN table file has {} fields at {}: it needs three (land-use code, permeability code, CN).</source>
        <translation>Il file della tabella CN ha {} campi alla {}: ne servono tre (codice di uso del suolo, codice di permeabilità, CN).</translation>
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
        <source>The VORNEL program set in Processing options (Providers, VORNEL) is not a file: {}</source>
        <translation>Il programma VORNEL indicato nelle Opzioni di Processing (Provider, VORNEL) non è un file: {}</translation>
    </message>
    <message>
        <source>The VORNEL program was not found: set the path of vornel (vornel.exe on Windows) in Processing options, Providers, VORNEL, or put its folder on PATH.</source>
        <translation>Il programma VORNEL non è stato trovato: indicare il percorso di vornel (vornel.exe su Windows) in Opzioni di Processing, Provider, VORNEL, oppure aggiungere la sua cartella al PATH.</translation>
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
        <source>The {} layer has no CRS while another layer has one: the three layers must share one CRS.</source>
        <translation>Il layer {} non ha un SR mentre un altro layer lo ha: i tre layer devono avere lo stesso SR.</translation>
    </message>
    <message>
        <source>The {} layer is not a raster that GDAL reads (its provider is {}).</source>
        <translation>Il layer {} non è un raster che GDAL legge (il suo provider è {}).</translation>
    </message>
    <message>
        <source>The {} layer is not north up (its geotransform has a cell width of {} and height of {}).</source>
        <translation>Il layer {} non è orientato a nord (la sua geotrasformazione ha celle larghe {} e alte {}).</translation>
    </message>
    <message>
        <source>The {} layer is rotated: an ESRI ASCII grid cannot hold it; warp it to a north-up grid first.</source>
        <translation>Il layer {} è ruotato: un grid ASCII ESRI non può contenerlo; riproiettarlo prima su un grid orientato a nord.</translation>
    </message>
    <message>
        <source>The {} layer's CRS ({}) is not the land-use layer's ({}): reproject it first.</source>
        <translation>Il SR del layer {} ({}) non è quello del layer di uso del suolo ({}): riproiettarlo prima.</translation>
    </message>
    <message>
        <source>The {} layer's cells are not square ({} by {}): resample it to square cells first.</source>
        <translation>Le celle del layer {} non sono quadrate ({} per {}): ricampionarlo prima a celle quadrate.</translation>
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
        <source>VORNEL program (the path of vornel or vornel.exe; empty: found on PATH)</source>
        <translation>Programma VORNEL (il percorso di vornel o vornel.exe; vuoto: cercato nel PATH)</translation>
    </message>
    <message>
        <source>Writing {}</source>
        <translation>Scrittura di {}</translation>
    </message>
    <message>
        <source>basin</source>
        <translation>bacini</translation>
    </message>
    <message>
        <source>codes that are not integers of at most 18 digits: {}</source>
        <translation>codici che non sono interi di al massimo 18 cifre: {}</translation>
    </message>
    <message>
        <source>land-use</source>
        <translation>uso del suolo</translation>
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
        <source>pairs given more than once (land-use code, permeability code): {}</source>
        <translation>coppie date più di una volta (codice di uso del suolo, codice di permeabilità): {}</translation>
    </message>
    <message>
        <source>permeability</source>
        <translation>permeabilità</translation>
    </message>
    <message>
        <source>row {}</source>
        <translation>riga {}</translation>
    </message>
</context>
</TS>
