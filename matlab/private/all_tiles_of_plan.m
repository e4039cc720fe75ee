function all_tiles = all_tiles_of_plan(plan, vertices, triangles, normals, areas, dot_thresh, max_dist)
% Every tile of a floodsum_tile_plan PLAN of the mesh given by the other
% arguments, as the 1 x T cell array of tile structs of FLOODSUM_TILES
% (see tile_of_plan).
  count = tile_count(plan);
  all_tiles = cell(1, count);
  for k = 1:count
    [all_tiles{k}, plan] = tile_of_plan(plan, k, vertices, triangles, normals, areas, dot_thresh, max_dist);
  end
end
