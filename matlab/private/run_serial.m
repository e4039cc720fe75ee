function areas_out = run_serial(plan, vertices, triangles, normals, areas, dot_thresh, max_dist)
% The 'serial' runner of floodsum_tiled: the tiles of PLAN (a
% floodsum_tile_plan of the mesh given by the other arguments, not whole)
% made from the mesh one at a time and computed one after another in this
% process, and their sums stitched. Only one tile's arrays and call are
% held at a time: of each tile only what the stitch reads is kept.
  count = tile_count(plan);
  kept = cell(1, count);
  results = cell(1, count);
  for k = 1:count
    [tile, plan] = tile_of_plan(plan, k, vertices, triangles, normals, areas, dot_thresh, max_dist);
    results{k} = floodsum_tile_sums(tile);
    kept{k} = struct('vertex_ids', tile.vertex_ids, 'seeds', tile.seeds);
  end
  areas_out = floodsum_stitch(kept, results);
end
