function count = tile_count(plan)
% The number of tiles of a floodsum_tile_plan PLAN: 1 when it is the whole
% mesh (see tile_of_plan).
  if plan.whole
    count = 1;
  else
    count = numel(plan.tiles);
  end
end
