/* The run as it would be written without care for speed: FILE* streams, one fscanf "%f" per
 * cell value, one fprintf " %4.0f" per output value, float sums. The benchmarks time the program
 * against it. On a well-formed run folder (the generator's) it writes the same CN grid,
 * vornel.ris and vornel.log as the program; it has no banner, pauses or input checks, and its
 * console shows only the file names, the dots and the summary.
 *
 * Run it in the folder that holds vornel.dat, as the program. */

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#define NAME_SIZE 4096
#define MAX_BASINS 30

static FILE* openOrDie(const char* name, const char* mode) {
  FILE* file = fopen(name, mode);
  if (file == NULL) {
    printf("impossibile aprire il file %s\n", name);
    exit(1);
  }
  return file;
}

static void readName(FILE* control, FILE* log, char* name, const char* lineEnd) {
  if (fscanf(control, "%4095s", name) != 1) exit(1);
  printf("%s%s", name, lineEnd);
  fprintf(log, "%s%s", name, lineEnd);
}

/* Echoes one header entry, "%s %d \n" or "%s %f \n", to a receiver (none when NULL). */
static void echoEntry(FILE* out, const char* keyword, int isCount, int count, float number) {
  if (out == NULL) return;
  if (isCount)
    fprintf(out, "%s %d \r\n", keyword, count);
  else
    fprintf(out, "%s %f \r\n", keyword, number);
}

/* One grid header: "%s %d" twice, then "%s %f" four times, each entry echoed as it is read. */
static void readHeader(FILE* grid, FILE* first, FILE* second, int* ncols, int* nrows,
                       float* noData) {
  char keyword[NAME_SIZE];
  int counts[2] = {0, 0};
  float numbers[4] = {0, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    const int isCount = i < 2;
    if (fscanf(grid, "%4095s", keyword) != 1) exit(1);
    if (isCount ? fscanf(grid, "%d", &counts[i]) != 1 : fscanf(grid, "%f", &numbers[i - 2]) != 1)
      exit(1);
    const int count = isCount ? counts[i] : 0;
    const float number = isCount ? 0 : numbers[i - 2];
    echoEntry(first, keyword, isCount, count, number);
    echoEntry(second, keyword, isCount, count, number);
  }
  *ncols = counts[0];
  *nrows = counts[1];
  *noData = numbers[3];
}

static int isClassIn(int number, int highest) { return number >= 1 && number <= highest; }

/* The class number of a grid value, truncated toward zero; 0 (never valid) when it has none. */
static int classOf(float value) { return fabsf(value) < 2147483648.0f ? (int)value : 0; }

int main(void) {
  FILE* log = openOrDie("vornel.log", "wb");
  FILE* control = openOrDie("vornel.dat", "rb");
  char landUseName[NAME_SIZE], permeabilityName[NAME_SIZE], basinName[NAME_SIZE], cnName[NAME_SIZE];
  printf("file dati: \n");
  fprintf(log, "file dati: \r\n");
  readName(control, log, landUseName, " \r\n");
  FILE* landUse = openOrDie(landUseName, "rb");
  readName(control, log, permeabilityName, " \r\n");
  FILE* permeability = openOrDie(permeabilityName, "rb");
  readName(control, log, basinName, " \r\n");
  FILE* basin = openOrDie(basinName, "rb");
  int nbac = 0, n1 = 0, n2 = 0;
  if (fscanf(control, "%d", &nbac) != 1) exit(1);
  printf("\nfile risultati: \n");
  fprintf(log, "\r\nfile risultati: \r\n");
  readName(control, log, cnName, " \r\n\r\n");
  FILE* cn = openOrDie(cnName, "wb");
  if (fscanf(control, "%d", &n1) != 1 || fscanf(control, "%d", &n2) != 1) exit(1);
  fprintf(log, "classi di uso suolo: %d \r\n", n1);
  fprintf(log, "classi di permeabilit\xE0: %d \r\n \r\n", n2);
  fprintf(log, "MATRICE DEI PESI \r\n \r\n");
  float* table = malloc(sizeof(float) * (size_t)n1 * (size_t)n2);
  for (int i = 0; i < n1; ++i) {
    for (int j = 0; j < n2; ++j) {
      if (fscanf(control, "%f ,", &table[i * n2 + j]) != 1) exit(1);
      fprintf(log, " %4.0f", table[i * n2 + j]);
    }
    fprintf(log, "\r\n");
  }
  fclose(control);

  int ncols = 0, nrows = 0;
  float noData = 0;
  fprintf(log, "\r\nINTESTAZIONE FILE USO DEL SUOLO\r\n \r\n");
  readHeader(landUse, cn, log, &ncols, &nrows, &noData);
  fprintf(log, "\r\nINTESTAZIONE FILE PERMEABILITA\r\n \r\n");
  readHeader(permeability, log, NULL, &ncols, &nrows, &noData);
  fprintf(log, "\r\nINTESTAZIONE FILE BACINI \r\n \r\n");
  readHeader(basin, log, NULL, &ncols, &nrows, &noData);

  const int maxBasin = nbac > MAX_BASINS ? nbac : MAX_BASINS;
  int* counts = calloc((size_t)maxBasin + 1, sizeof(int));
  float* sums = calloc((size_t)maxBasin + 1, sizeof(float));
  long long nullCells = (long long)nrows * ncols;
  for (int row = 0; row < nrows; ++row) {
    printf(".");
    for (int column = 0; column < ncols; ++column) {
      float landUseValue = 0, permeabilityValue = 0, basinValue = 0;
      fscanf(landUse, "%f", &landUseValue);
      fscanf(permeability, "%f", &permeabilityValue);
      fscanf(basin, "%f", &basinValue);
      const int i = classOf(landUseValue), j = classOf(permeabilityValue), k = classOf(basinValue);
      float value = noData;
      if (i != noData && j != noData && k != noData && isClassIn(i, n1) && isClassIn(j, n2) &&
          isClassIn(k, maxBasin)) {
        value = table[(i - 1) * n2 + (j - 1)];
        --nullCells;
        ++counts[k];
        sums[k] += value;
      }
      fprintf(cn, " %4.0f", value);
    }
    fprintf(cn, "\r\n");
  }

  const char* summary =
      "elaborate: \r\nrighe          : %d \r\ncolonne        : %d \r\n"
      "totale celle   : %lld \r\ncelle nulle    : %lld \r\n";
  printf("\n\n\n                          elaborazione terminata \n\n");
  printf(summary, nrows, ncols, (long long)nrows * ncols, nullCells);
  fprintf(log, " \r\n elaborazione terminata \r\n");
  fprintf(log, summary, nrows, ncols, (long long)nrows * ncols, nullCells);

  FILE* results = openOrDie("vornel.ris", "wb");
  fprintf(results, "\r\nBACINI E CN \r\n");
  printf("\nBACINO   CN \n");
  for (int k = 1; k <= nbac; ++k) {
    const float mean = counts[k] > 0 ? sums[k] / (float)counts[k] : noData;
    fprintf(results, " %d  %4.0f\r\n", k, mean);
    printf(" %d  %4.0f\n", k, mean);
  }
  fclose(landUse);
  fclose(permeability);
  fclose(cn);
  fclose(log);
  fclose(basin);
  fclose(results);
  free(table);
  free(counts);
  free(sums);
  return 0;
}
