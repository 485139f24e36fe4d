"""The stops of a run that the pass over the grid finds before anything is exported: no cell of a
basin would get a CN, and why."""

from .errors import VornelError
from .i18n import count_text, tr


class NoCnError(VornelError, ValueError):
    """No cell of a basin would get a CN, with the reason in its message."""


def no_cn_reason(cells, inputs, option_label):
    """Why no cell of a basin would get a CN, from the pass's CellCounts, or "" when some cell
    would; inputs: the land use, the permeability and the basins (run_setup.Input); option_label:
    the label of LEAVE_MISSING_CODES_EMPTY."""
    land_use, permeability, basins = inputs
    if cells.with_cn:
        return ""
    if not cells.basin:
        return tr("No cell of the run's grid lies in a basin of {}: no cell would get a "
                  "CN.").format(basins.named())
    for item, coded, in_table in ((land_use, cells.land_use_coded, cells.land_use_in_table),
                                  (permeability, cells.permeability_coded,
                                   cells.permeability_in_table)):
        if not coded:
            return tr("{} is no-data in all the {} cells of the basins: no cell would get a "
                      "CN.").format(item.named(), count_text(cells.basin))
        if not in_table:
            return tr("None of the codes of {} in the basins is in the CN table, and \"{}\" "
                      "(LEAVE_MISSING_CODES_EMPTY) leaves all their cells empty: no cell would "
                      "get a CN.").format(item.named(), option_label)
    return tr("The codes of {} and of {} that the CN table holds never lie in the same cell of "
              "a basin: no cell would get a CN.").format(land_use.named(), permeability.named())
